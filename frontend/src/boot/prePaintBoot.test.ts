// The pre-paint script runs inline in index.html before the page's module, so it is tested
// as that very text: taken out of index.html and run against the test document.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import indexHtml from '../../index.html?raw';

const DEFAULT_SHEET = '/themes/DefaultTheme/styling/stylesheet.css';

function prePaintScript(): string {
  const doc = new DOMParser().parseFromString(indexHtml, 'text/html');
  const script = doc.getElementById('pre-paint-boot');
  if (!script?.textContent) throw new Error('index.html has no #pre-paint-boot script');
  return script.textContent;
}

interface Boot {
  storage?: Record<string, string>;
  /** null: the web view offers no media queries. */
  systemDark?: boolean | null;
  themeLink?: boolean;
  /** Runs last, just before the script: for breaking web storage. */
  prepare?: () => void;
}

function boot({ storage = {}, systemDark = null, themeLink = true, prepare }: Boot = {}) {
  localStorage.clear();
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  if (systemDark !== null) {
    const matchMedia = vi.fn((query: string) => ({
      matches: query === '(prefers-color-scheme: dark)' && systemDark,
      media: query,
    }));
    Object.defineProperty(window, 'matchMedia', { configurable: true, value: matchMedia });
  }
  if (themeLink) {
    const link = document.createElement('link');
    link.id = 'theme-link';
    link.rel = 'stylesheet';
    link.setAttribute('href', DEFAULT_SHEET);
    document.head.append(link);
  }
  const script = prePaintScript();
  prepare?.();
  new Function(script)();
  return {
    classes: [...document.documentElement.classList],
    sheet: document.getElementById('theme-link')?.getAttribute('href'),
  };
}

beforeEach(() => {
  document.documentElement.className = '';
  document.head.innerHTML = '';
});

afterEach(() => {
  delete (window as { matchMedia?: unknown }).matchMedia;
});

describe('pre-paint mode', () => {
  it.each([
    ['no stored mode, system dark', {}, true, 'dark'],
    ['no stored mode, system light', {}, false, 'light'],
    ['no stored mode, no media queries', {}, null, 'light'],
    ['stored "false", system dark', { 'penmoor.darkMode': 'false' }, true, 'light'],
    ['stored "true", system light', { 'penmoor.darkMode': 'true' }, false, 'dark'],
    ['stored "true", no media queries', { 'penmoor.darkMode': 'true' }, null, 'dark'],
    ['stored text other than "true"', { 'penmoor.darkMode': 'TRUE' }, true, 'light'],
  ])('%s gives exactly the class %s', (_, storage, systemDark, want) => {
    expect(boot({ storage, systemDark }).classes).toEqual([want]);
  });
});

describe('pre-paint theme', () => {
  it.each([
    ['Default', DEFAULT_SHEET],
    ['Aurora', '/themes/AuroraTheme/styling/stylesheet.css'],
    ['Eclipse', '/themes/EclipseTheme/styling/stylesheet.css'],
    ['Mountain', '/themes/MountainTheme/styling/stylesheet.css'],
    // Not offered by the page, but its sheets ship and an older store may name it.
    ['Cherry', '/themes/CherryBlossomTheme/styling/stylesheet.css'],
    ['Unknown', DEFAULT_SHEET],
    ['CherryBlossom', DEFAULT_SHEET],
    ['', DEFAULT_SHEET],
    // Keys of every object must not count as themes.
    ['constructor', DEFAULT_SHEET],
    ['__proto__', DEFAULT_SHEET],
    ['toString', DEFAULT_SHEET],
  ])('stored theme %j points the theme link at %s', (theme, want) => {
    expect(boot({ storage: { 'penmoor.theme': theme } }).sheet).toBe(want);
  });

  it('leaves the Default sheet when no theme is stored', () => {
    expect(boot().sheet).toBe(DEFAULT_SHEET);
  });

  it('still sets the mode when the page has no theme link', () => {
    const storage = { 'penmoor.theme': 'Eclipse', 'penmoor.darkMode': 'true' };
    const r = boot({ storage, themeLink: false });
    expect(r).toEqual({ classes: ['dark'], sheet: undefined });
  });
});

describe('pre-paint failures are swallowed', () => {
  it('paints with neither class and the Default sheet when web storage is unavailable', () => {
    const prepare = () =>
      vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      });
    expect(boot({ systemDark: true, prepare })).toEqual({ classes: [], sheet: DEFAULT_SHEET });
  });

  it('keeps the mode already set when reading the theme fails', () => {
    const real = Storage.prototype.getItem;
    const prepare = () =>
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(function (this: Storage, key) {
        if (key === 'penmoor.theme') throw new Error('storage read failed');
        return real.call(this, key);
      });
    const storage = { 'penmoor.darkMode': 'true', 'penmoor.theme': 'Eclipse' };
    const r = boot({ storage, prepare });
    expect(r).toEqual({ classes: ['dark'], sheet: DEFAULT_SHEET });
  });
});
