// The user's display settings, kept in the shell's store file "settings.json". Dark mode and
// the theme are mirrored in web storage as well, where the page's pre-paint script finds them
// before the first frame (it cannot wait on the back end).
//
// Every store operation is asynchronous and rejects with the store's error; the setters leave
// catching to their callers. Values read back are checked: a value of the wrong type, as a
// hand-edited or older file may hold, counts as absent and gives the default.
import { isSortMode, type SortMode } from '../api/types';
import { loadSettingsFile as load, type SettingsFile as Store } from '../api/shell';

export const SETTINGS_FILE = 'settings.json';
export const DARK_MODE_MIRROR = 'penmoor.darkMode';
export const THEME_MIRROR = 'penmoor.theme';

const DEFAULT_THEME = 'Default';
/** The sort mode when none is stored. */
export const DEFAULT_SORT: SortMode = 'Alphabetical';
/** The spell-check and smooth-caret switches when none is stored. */
export const DEFAULT_SWITCH = true;

let opening: Promise<Store> | null = null;

// Opened on first use and kept for the page's life. A failed opening is forgotten, so the
// next read or write tries again.
function settingsStore(): Promise<Store> {
  if (!opening) {
    const attempt = load(SETTINGS_FILE, { autoSave: true });
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

/** Forgets the open store (tests start each case with a fresh page). */
export function resetSettingsStore(): void {
  opening = null;
}

function readMirror(item: string): string | null {
  try {
    return window.localStorage.getItem(item);
  } catch {
    return null;
  }
}

// Disabled or full web storage keeps the old mirror; the pre-paint script then falls back.
function writeMirror(item: string, value: string): void {
  try {
    window.localStorage.setItem(item, value);
  } catch {
    // nothing to do: the store still holds the setting
  }
}

/** The system's colour-scheme preference; a page without media queries counts as dark. */
export function prefersDark(): boolean {
  if (typeof window.matchMedia !== 'function') return true;
  return window.matchMedia('(prefers-color-scheme: dark)').matches;
}

/** The dark-mode mirror, read at once: "true" is dark, any other value light, none the system's. */
export function mirroredDarkMode(): boolean {
  const value = readMirror(DARK_MODE_MIRROR);
  return value === null ? prefersDark() : value === 'true';
}

/** The theme mirror as stored, or null. */
export function mirroredTheme(): string | null {
  return readMirror(THEME_MIRROR);
}

async function put(key: string, value: unknown, mirror?: [string, string]): Promise<void> {
  const store = await settingsStore();
  await store.set(key, value);
  if (mirror) writeMirror(mirror[0], mirror[1]);
  await store.save();
}

async function get(key: string): Promise<unknown> {
  const store = await settingsStore();
  return store.get(key);
}

export function saveDarkMode(dark: boolean): Promise<void> {
  return put('darkMode', dark, [DARK_MODE_MIRROR, String(dark)]);
}

export function saveTheme(key: string): Promise<void> {
  return put('theme', key, [THEME_MIRROR, key]);
}

export function saveSort(mode: SortMode): Promise<void> {
  return put('Sort', mode);
}

export function saveSpellCheck(on: boolean): Promise<void> {
  return put('spellCheck', on);
}

export function saveSmoothCaret(on: boolean): Promise<void> {
  return put('smoothCaret', on);
}

/** The stored dark mode, else the system's preference; the mirror follows the answer. */
export async function loadDarkMode(): Promise<boolean> {
  const stored = await get('darkMode');
  const dark = typeof stored === 'boolean' ? stored : prefersDark();
  writeMirror(DARK_MODE_MIRROR, String(dark));
  return dark;
}

/**
 * The stored theme key, else "Default"; the mirror follows the answer. A key the page does
 * not offer is handed back as stored: whether it is shown is the caller's decision.
 */
export async function loadTheme(): Promise<string> {
  const stored = await get('theme');
  const key = typeof stored === 'string' ? stored : DEFAULT_THEME;
  writeMirror(THEME_MIRROR, key);
  return key;
}

/** The stored sort mode when it is one of the five, else "Alphabetical". */
export async function loadSort(): Promise<SortMode> {
  const stored = await get('Sort');
  return isSortMode(stored) ? stored : DEFAULT_SORT;
}

async function loadSwitch(key: string): Promise<boolean> {
  const stored = await get(key);
  return typeof stored === 'boolean' ? stored : DEFAULT_SWITCH;
}

/** The stored spell-check switch, else on. */
export function loadSpellCheck(): Promise<boolean> {
  return loadSwitch('spellCheck');
}

/** The stored smooth-caret switch, else on. */
export function loadSmoothCaret(): Promise<boolean> {
  return loadSwitch('smoothCaret');
}
