// Prints the page's first frame as markup (`src/firstFrame.tsx`), for the build to write
// into index.html. Runs as a process of its own: the page's modules are loaded through
// Vite's module runner into a window of their own (jsdom, nothing stored), as a fresh
// page on a first start has it, and nothing of that window reaches the build.
import process from 'node:process';
import { fileURLToPath, URL } from 'node:url';
import react from '@vitejs/plugin-react';
import { JSDOM } from 'jsdom';
import { createServer } from 'vite';

const root = fileURLToPath(new URL('.', import.meta.url));
const { window } = new JSDOM('<!doctype html><html><body><div id="root"></div></body></html>', {
  url: 'http://localhost/',
  pretendToBeVisual: true,
});
// The window's names that Node lacks, as a page's modules find them.
globalThis.window = window;
for (const name of Object.getOwnPropertyNames(window)) {
  if (name in globalThis) continue;
  const value = window[name];
  globalThis[name] = typeof value === 'function' && !/^[A-Z]/.test(name) ? value.bind(window) : value;
}

const server = await createServer({
  configFile: false,
  root,
  plugins: [react()],
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  const { renderFirstFrame } = await server.ssrLoadModule('/src/firstFrame.tsx');
  process.stdout.write(renderFirstFrame());
} finally {
  await server.close();
}
