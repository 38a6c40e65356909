// Vite's `?raw` imports yield a file's text.
declare module '*?raw' {
  const text: string;
  export default text;
}
