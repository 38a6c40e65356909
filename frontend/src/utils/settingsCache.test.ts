import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeBridge, type FakeBridge } from '../test/fakeBridge';
import { installFakeSettingsStore, type FakeSettingsStore } from '../test/fakeSettingsStore';
import {
  DARK_MODE_MIRROR,
  THEME_MIRROR,
  loadDarkMode,
  loadSmoothCaret,
  loadSort,
  loadSpellCheck,
  loadTheme,
  mirroredDarkMode,
  mirroredTheme,
  prefersDark,
  resetSettingsStore,
  saveDarkMode,
  saveSmoothCaret,
  saveSort,
  saveSpellCheck,
  saveTheme,
} from './settingsCache';

let bridge: FakeBridge;
let store: FakeSettingsStore;

function systemPrefersDark(dark: boolean | null): void {
  if (dark === null) {
    Reflect.deleteProperty(window, 'matchMedia');
    return;
  }
  Object.defineProperty(window, 'matchMedia', {
    configurable: true,
    writable: true,
    value: (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' && dark }),
  });
}

function storageThrows(method: 'getItem' | 'setItem'): void {
  vi.spyOn(Storage.prototype, method).mockImplementation(() => {
    throw new DOMException('storage disabled', 'SecurityError');
  });
}

beforeEach(() => {
  resetSettingsStore();
  localStorage.clear();
  bridge = installFakeBridge();
  store = installFakeSettingsStore(bridge);
  systemPrefersDark(false);
});

afterEach(() => {
  removeBridge();
  systemPrefersDark(null);
});

describe('loaders', () => {
  // key, loader, stored value, expected; `undefined` stored means the key is absent.
  const cases: [string, () => Promise<unknown>, unknown, unknown][] = [
    ['darkMode', loadDarkMode, undefined, false],
    ['darkMode', loadDarkMode, null, false],
    ['darkMode', loadDarkMode, 'true', false],
    ['darkMode', loadDarkMode, 1, false],
    ['darkMode', loadDarkMode, true, true],
    ['theme', loadTheme, undefined, 'Default'],
    ['theme', loadTheme, null, 'Default'],
    ['theme', loadTheme, 7, 'Default'],
    ['theme', loadTheme, { name: 'Eclipse' }, 'Default'],
    ['theme', loadTheme, 'Eclipse', 'Eclipse'],
    ['theme', loadTheme, 'Cherry', 'Cherry'],
    ['Sort', loadSort, undefined, 'Alphabetical'],
    ['Sort', loadSort, null, 'Alphabetical'],
    ['Sort', loadSort, 'manual', 'Alphabetical'],
    ['Sort', loadSort, 'constructor', 'Alphabetical'],
    ['Sort', loadSort, ['Manual'], 'Alphabetical'],
    ['Sort', loadSort, 'Manual', 'Manual'],
    ['Sort', loadSort, 'Color', 'Color'],
    ['spellCheck', loadSpellCheck, undefined, true],
    ['spellCheck', loadSpellCheck, null, true],
    ['spellCheck', loadSpellCheck, 'false', true],
    ['spellCheck', loadSpellCheck, 0, true],
    ['spellCheck', loadSpellCheck, false, false],
    ['smoothCaret', loadSmoothCaret, undefined, true],
    ['smoothCaret', loadSmoothCaret, null, true],
    ['smoothCaret', loadSmoothCaret, 'no', true],
    ['smoothCaret', loadSmoothCaret, false, false],
  ];
  it.each(cases)('%s stored as %j loads as %j', async (key, loader, stored, expected) => {
    if (stored !== undefined) store.values[key] = stored;
    await expect(loader()).resolves.toEqual(expected);
  });

  it('opens the store file once, lazily, with saving on every change', async () => {
    expect(bridge.calls('plugin:store|load')).toEqual([]);
    await loadSort();
    await loadSpellCheck();
    await saveSort('Manual');
    expect(bridge.calls('plugin:store|load')).toEqual([{ path: 'settings.json', autoSave: true }]);
  });

  it('opens the store again after a failed opening', async () => {
    store.fail.add('load');
    await expect(loadSort()).rejects.toThrow('store load failed');
    store.fail.delete('load');
    await expect(loadSort()).resolves.toBe('Alphabetical');
    expect(bridge.calls('plugin:store|load')).toHaveLength(2);
  });

  it('falls back to the system preference for dark mode and mirrors the answer', async () => {
    systemPrefersDark(true);
    await expect(loadDarkMode()).resolves.toBe(true);
    expect(localStorage.getItem(DARK_MODE_MIRROR)).toBe('true');
    // The store gains the key only when the user flips the switch.
    expect(store.values).not.toHaveProperty('darkMode');
  });

  it('mirrors the loaded theme as stored, also one the page does not offer', async () => {
    store.values.theme = 'Cherry';
    await loadTheme();
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Cherry');
    store.values.theme = 12;
    await loadTheme();
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Default');
  });

  it('passes the store error on', async () => {
    store.fail.add('get');
    await expect(loadTheme()).rejects.toThrow('store get failed');
    expect(localStorage.getItem(THEME_MIRROR)).toBeNull();
  });
});

describe('setters', () => {
  it('store the value, mirror it and save the file, in that order', async () => {
    await saveDarkMode(true);
    expect(store.log.slice(1)).toEqual(['set darkMode', 'save']);
    expect(store.values.darkMode).toBe(true);
    expect(localStorage.getItem(DARK_MODE_MIRROR)).toBe('true');
    await saveDarkMode(false);
    expect(localStorage.getItem(DARK_MODE_MIRROR)).toBe('false');

    await saveTheme('Eclipse');
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Eclipse');
    await saveSort('Modified');
    await saveSpellCheck(false);
    await saveSmoothCaret(false);
    expect(store.values).toEqual({
      darkMode: false,
      theme: 'Eclipse',
      Sort: 'Modified',
      spellCheck: false,
      smoothCaret: false,
    });
    expect(store.log.filter((l) => l === 'save')).toHaveLength(6);
  });

  it('leave the mirror alone when the store refuses the value', async () => {
    localStorage.setItem(THEME_MIRROR, 'Aurora');
    store.fail.add('set');
    await expect(saveTheme('Eclipse')).rejects.toThrow('store set failed');
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Aurora');
  });
});

describe('mirrors', () => {
  it('read dark mode as "true" only, and the system preference when absent', () => {
    expect(mirroredDarkMode()).toBe(false);
    systemPrefersDark(true);
    expect(mirroredDarkMode()).toBe(true);
    localStorage.setItem(DARK_MODE_MIRROR, 'false');
    expect(mirroredDarkMode()).toBe(false);
    localStorage.setItem(DARK_MODE_MIRROR, 'yes');
    expect(mirroredDarkMode()).toBe(false);
    localStorage.setItem(DARK_MODE_MIRROR, 'true');
    systemPrefersDark(false);
    expect(mirroredDarkMode()).toBe(true);
  });

  it('read the theme as stored, or null', () => {
    expect(mirroredTheme()).toBeNull();
    localStorage.setItem(THEME_MIRROR, 'Cherry');
    expect(mirroredTheme()).toBe('Cherry');
  });

  it('read as absent from web storage that throws', () => {
    localStorage.setItem(THEME_MIRROR, 'Eclipse');
    localStorage.setItem(DARK_MODE_MIRROR, 'false');
    storageThrows('getItem');
    systemPrefersDark(true);
    expect(mirroredTheme()).toBeNull();
    expect(mirroredDarkMode()).toBe(true);
  });

  it('never make a setter or loader fail when web storage throws', async () => {
    storageThrows('setItem');
    await expect(saveDarkMode(true)).resolves.toBeUndefined();
    await expect(saveTheme('Mountain')).resolves.toBeUndefined();
    store.values.theme = 'Aurora';
    await expect(loadTheme()).resolves.toBe('Aurora');
    await expect(loadDarkMode()).resolves.toBe(true);
    expect(store.values).toMatchObject({ darkMode: true, theme: 'Aurora' });
    expect(store.log.filter((l) => l === 'save')).toHaveLength(2);
  });
});

describe('prefersDark', () => {
  it('follows the colour-scheme query, and counts a page without media queries as dark', () => {
    expect(prefersDark()).toBe(false);
    systemPrefersDark(true);
    expect(prefersDark()).toBe(true);
    systemPrefersDark(null);
    expect(prefersDark()).toBe(true);
  });
});
