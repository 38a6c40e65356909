import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const here = fileURLToPath(new URL('.', import.meta.url));

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(join(dir, e.name)) : e.isFile() ? [join(dir, e.name)] : [],
  );
}

// The theme style sheets are swapped at run time by address (the `theme-link` element), so
// they must keep their paths and stay out of the bundle: copy `themes/` to `dist/themes/`
// as it is. The dev server already serves them from the project folder by the same paths.
function themeFolders(): Plugin {
  const themesDir = join(here, 'themes');
  return {
    name: 'penmoor-theme-folders',
    apply: 'build',
    generateBundle() {
      for (const file of filesUnder(themesDir)) {
        this.emitFile({
          type: 'asset',
          fileName: ['themes', ...relative(themesDir, file).split(sep)].join('/'),
          source: readFileSync(file),
        });
      }
    },
  };
}

// The first frame's markup goes into the root element of the built index.html, so that the
// window shows the page's layout before its script has run (`src/firstFrame.tsx`). It is
// rendered by a process of its own (`render-first-frame.mjs`), from the page's sources.
function firstFrameMarkup(): Plugin {
  const emptyRoot = '<div id="root"></div>';
  return {
    name: 'penmoor-first-frame',
    apply: 'build',
    transformIndexHtml(html) {
      if (!html.includes(emptyRoot)) throw new Error('index.html has no empty root element');
      const markup = execFileSync(process.execPath, [join(here, 'render-first-frame.mjs')], {
        cwd: here,
        encoding: 'utf8',
      });
      if (!markup.startsWith('<')) throw new Error('the first frame rendered no markup');
      return html.replace(emptyRoot, () => `<div id="root">${markup}</div>`);
    },
  };
}

// Modules of the named packages; a name ending in "/" or "-" is a prefix (a scope, a family).
function packages(...names: string[]): RegExp {
  const alternatives = names.map((n) => {
    const quoted = n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    return /[/-]$/.test(n) ? `${quoted}[^\\\\/]+` : quoted;
  });
  return new RegExp(`[\\\\/]node_modules[\\\\/](?:${alternatives.join('|')})[\\\\/]`);
}

// The editor's document model, its state and its steps, with what they use, and the editor
// family's own entries to them.
const editorModelPackages = packages(
  'prosemirror-model',
  'prosemirror-state',
  'prosemirror-transform',
  'orderedmap',
  'rope-sequence',
  'w3c-keyname',
);
const editorModelEntries = /[\\/]node_modules[\\/]@tiptap[\\/]pm[\\/]dist[\\/](?:model|state|transform)[\\/]/;

// The built page is served from the shell's embedded asset table by path, so every
// reference must be root-relative and nothing may point outside the bundle.
export default defineConfig({
  base: '/',
  plugins: [react(), themeFolders(), firstFrameMarkup()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // The web view supports module preloads natively; the polyfill would only add an
    // inline script to the page.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // One module per library, so that a change of the page's own code leaves the
        // libraries' bundles (and their content tags) as they were. The animation library
        // stays with the page's code.
        codeSplitting: {
          groups: [
            { name: 'vendor-react', test: packages('react', 'react-dom', 'scheduler') },
            // The editor's libraries in four chunks, which the page's start evaluates one at
            // a time (`loadLaterParts`): the document model with its state and steps, the view
            // with the plugins that draw in it, the editor's core, and its extensions. One
            // chunk of them all held a frame for 80 ms. A group takes the modules its own
            // need that no group before it took, so the model comes first.
            {
              name: 'vendor-editor-model',
              test: (id: string) => editorModelPackages.test(id) || editorModelEntries.test(id),
            },
            { name: 'vendor-editor-view', test: packages('prosemirror-', '@tiptap/pm') },
            { name: 'vendor-editor-core', test: packages('@tiptap/core') },
            { name: 'vendor-editor', test: packages('@tiptap/', 'linkifyjs') },
            { name: 'vendor-shell', test: /[\\/]src[\\/]platform[\\/]/ },
            { name: 'vendor-dnd', test: packages('@dnd-kit/') },
          ],
        },
      },
    },
  },
  // The tree reader's worker is a module worker, as the page's own chunks are modules.
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'test/**/*.test.ts'],
    setupFiles: ['src/test/laterParts.ts'],
    restoreMocks: true,
    // Component tests mount the real editor in jsdom. The slowest case takes about 2 s on two
    // quiet cores; ten times that leaves a busy machine room.
    testTimeout: 20_000,
  },
});
