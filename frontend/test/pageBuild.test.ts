// The built page as the shell embeds it: the inline pre-paint script must survive the build
// unchanged and in place, and every path the page names must be a file of the build.
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { renderFirstFrame } from '../src/firstFrame';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
// Named by the page on purpose but never shipped: the page has no favicon of its own.
const KNOWN_ABSENT = new Set(['/pmr.ico']);

let out: string;
let built: Document;

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

function exists(path: string): boolean {
  return existsSync(join(out, ...path.split('/').filter(Boolean)));
}

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'penmoor-dist-'));
  await build({
    root,
    configFile: join(root, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir: out, emptyOutDir: true },
  });
  built = parse(readFileSync(join(out, 'index.html'), 'utf8'));
}, 60_000);

afterAll(() => {
  if (out) rmSync(out, { recursive: true, force: true });
});

describe('built index.html', () => {
  it('keeps the head in the order the shell and the pre-paint script rely on', () => {
    const head = [...built.head.children].map((el) => {
      if (el.id) return `#${el.id}`;
      if (el.tagName === 'SCRIPT') return `script:${el.getAttribute('type') ?? 'classic'}`;
      if (el.tagName === 'LINK') return `link:${el.getAttribute('rel')}`;
      if (el.tagName === 'META') {
        return el.hasAttribute('charset') ? 'meta:charset' : 'meta:viewport';
      }
      return el.tagName.toLowerCase();
    });
    // The module and its preloads come after the pre-paint script, so the script has run
    // before anything of the page's code; the base sheet comes after the theme sheet, so
    // it wins over a theme rule of equal specificity.
    const firstModule = head.indexOf('script:module');
    const cut = head.slice(0, firstModule + 1);
    expect(cut).toEqual([
      'meta:charset',
      'link:icon',
      'meta:viewport',
      'title',
      'link:preload',
      '#theme-link',
      '#pre-paint-boot',
      'script:module',
    ]);
    const rest = head.slice(firstModule + 1);
    expect(rest.filter((k) => k !== 'link:modulepreload' && k !== 'link:stylesheet')).toEqual([]);
    expect(built.title).toBe('Penmoor');
    expect(built.documentElement.lang).toBe('en');
    expect([...built.body.children].map((el) => el.id)).toEqual(['root']);
  });

  it('holds the first frame, as the page renders it with nothing stored, in the root', () => {
    localStorage.clear();
    const root = built.getElementById('root');
    expect(root?.innerHTML).toBe(renderFirstFrame());
    // The layout as it first stands: the panels, the empty-state notice, no note.
    for (const sel of ['#explorerDetector', '#detectFormatHover', '.new-file-notice', '.settingsmenu']) {
      expect(root?.querySelector(sel), sel).not.toBeNull();
    }
    expect(root?.querySelector('.note-editor, #title, .settingsmenu > *')).toBeNull();
  });

  it('preloads the font the base sheet uses, as the sheet fetches it', () => {
    const preload = built.querySelector('head > link[rel="preload"]');
    expect(preload?.getAttribute('as')).toBe('font');
    expect(preload?.getAttribute('type')).toBe('font/woff2');
    // A font is fetched in CORS mode: a preload without it would be fetched twice.
    expect(preload?.hasAttribute('crossorigin')).toBe(true);
    const href = preload?.getAttribute('href') ?? '';
    expect(href).toMatch(/^\/assets\/InterVariable-[\w-]{8}\.woff2$/);
    const sheet = built.querySelector('link[rel="stylesheet"]:not(#theme-link)')?.getAttribute('href') ?? '';
    const css = readFileSync(join(out, ...sheet.split('/').filter(Boolean)), 'utf8');
    expect(css).toContain(`url(${href})`);
  });

  it('loads the page module and preloads one bundle per library, named with a content tag', () => {
    const module = built.querySelector('head > script[type="module"]')?.getAttribute('src');
    const preloads = [...built.querySelectorAll('head > link[rel="modulepreload"]')].map(
      (l) => l.getAttribute('href') ?? '',
    );
    expect(module).toMatch(/^\/assets\/index-[\w-]{8}\.js$/);
    // Besides the libraries: the bundler's small runtime (shared by the lazily loaded
    // modules) and the page's own code that the parts arriving after the first frame share
    // with it, each a chunk named after one of its modules.
    for (const p of preloads) expect(p).toMatch(/^\/assets\/[\w-]+-[\w-]{8}\.js$/);
    const libraries = preloads.filter((p) => p.startsWith('/assets/vendor-'));
    for (const p of libraries) expect(p).toMatch(/^\/assets\/vendor-[a-z]+-[\w-]{8}\.js$/);
    // The component framework first, the shell's page interface after it.
    const names = libraries.map((p) => p.split('-')[1]);
    expect(names.indexOf('react')).toBe(0);
    expect(names.indexOf('shell')).toBeGreaterThan(0);
  });

  it('leaves the editor, drag and drop, the menus and the dialogs out of the first load', () => {
    const module = built.querySelector('head > script[type="module"]')?.getAttribute('src') ?? '';
    // Every chunk the page module imports statically, and those they import in turn.
    const first = new Set<string>();
    const walk = (path: string) => {
      if (first.has(path)) return;
      first.add(path);
      const code = readFileSync(join(out, ...path.split('/').filter(Boolean)), 'utf8');
      for (const m of code.matchAll(/(?:^|[;}\n])\s*import\s*(?:[\w$*{}\s,]+from\s*)?["']\.\/([^"']+)["']/g)) {
        walk(`/assets/${m[1]}`);
      }
    };
    walk(module);
    const names = [...first].map((p) => p.replace(/^\/assets\//, '').replace(/-[\w-]{8}\.js$/, ''));
    expect(names).toContain('vendor-react');
    // The editor's libraries come in chunks that the start loads one at a time: the
    // model, the view and the core by name, the extensions with the editor's part.
    const editorLibraries = ['vendor-editor-model', 'vendor-editor-view', 'vendor-editor-core'];
    for (const name of [...editorLibraries, 'vendor-editor', 'vendor-dnd', 'editorPart', 'dndPart', 'dialogsPart']) {
      expect(names).not.toContain(name);
    }
    // They are chunks of the build, loaded by the page module when it asks for them.
    const entry = readFileSync(join(out, ...module.split('/').filter(Boolean)), 'utf8');
    for (const name of ['editorPart', 'dndPart', 'dialogsPart', ...editorLibraries]) {
      expect(entry).toMatch(new RegExp(`assets/${name}-[\\w-]{8}\\.js`));
    }
    const preloads = [...built.querySelectorAll('head > link[rel="modulepreload"]')].map(
      (l) => l.getAttribute('href') ?? '',
    );
    expect(preloads.every((p) => first.has(p))).toBe(true);
  });

  it('carries the pre-paint script inline, byte for byte as written, as a classic script', () => {
    const source = parse(readFileSync(join(root, 'index.html'), 'utf8'));
    const script = built.getElementById('pre-paint-boot');
    expect(script?.hasAttribute('src')).toBe(false);
    expect(script?.hasAttribute('type')).toBe(false);
    expect(script?.textContent).toBe(source.getElementById('pre-paint-boot')?.textContent);
  });

  it('leaves the theme link at the Default sheet and the build marks out of the page', () => {
    const link = built.getElementById('theme-link');
    expect(link?.getAttribute('href')).toBe('/themes/DefaultTheme/styling/stylesheet.css');
    expect(built.querySelectorAll('[vite-ignore]')).toHaveLength(0);
    const module = built.querySelector('script[type="module"]');
    expect(module?.getAttribute('crossorigin')).not.toBeNull();
  });

  it('names only paths that the build contains', () => {
    const named = new Set<string>();
    for (const el of built.querySelectorAll('[href], [src]')) {
      named.add(el.getAttribute('href') ?? el.getAttribute('src') ?? '');
    }
    const script = built.getElementById('pre-paint-boot')?.textContent ?? '';
    for (const m of script.matchAll(/'(\/themes\/[^']+)'/g)) named.add(m[1]!);
    for (const path of [...named]) {
      if (!path.startsWith('/themes/') || !path.endsWith('.css')) continue;
      const css = readFileSync(join(out, ...path.split('/').filter(Boolean)), 'utf8');
      for (const m of css.matchAll(/@import\s+(?:url\()?["']([^"')]+)["']/g)) {
        named.add(new URL(m[1]!, `app://localhost${path}`).pathname);
      }
    }
    expect(named.size).toBeGreaterThan(10);
    const missing = [...named].filter(
      (p) => !KNOWN_ABSENT.has(p) && !(p.startsWith('/') && exists(p)),
    );
    expect(missing).toEqual([]);
  });

  it('ships each theme with its two sheets, Default and Aurora sharing one panel sheet', () => {
    const themes = ['Default', 'Aurora', 'CherryBlossom', 'Eclipse', 'Mountain'];
    for (const theme of themes) {
      for (const sheet of ['stylesheet.css', 'colors.css']) {
        const path = `/themes/${theme}Theme/styling/${sheet}`;
        expect(exists(path), path).toBe(true);
      }
    }
    const imports = (t: string) => {
      const css = readFileSync(join(out, 'themes', t, 'styling/stylesheet.css'), 'utf8');
      return [...css.matchAll(/@import\s+"([^"]+)"/g)].map((m) => new URL(m[1]!, `http://x/themes/${t}/styling/`).pathname);
    };
    expect(imports('DefaultTheme')).toEqual(['/themes/DefaultTheme/styling/colors.css', '/themes/DefaultTheme/styling/panels.css']);
    expect(imports('AuroraTheme')).toEqual(['/themes/AuroraTheme/styling/colors.css', '/themes/DefaultTheme/styling/panels.css']);
    expect(exists('/themes/DefaultTheme/styling/panels.css')).toBe(true);
  });
});
