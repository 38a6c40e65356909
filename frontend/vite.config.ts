import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The built page is served from the shell's embedded asset table by path, so every
// reference must be root-relative and nothing may point outside the bundle.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // The web view supports module preloads natively; the polyfill would only add an
    // inline script to the page.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
