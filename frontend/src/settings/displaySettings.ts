// The page's display settings as one store: dark mode, spell checking, the smooth caret and
// the theme, with the actions that change them and the loading of their stored values.
// They start from what the page can know at once (the web-storage mirrors for dark mode
// and the theme); the stored theme is read as the page starts, the three switches when
// start-up has listed the tree (`loadStoredSwitches`).
import { createStore } from '../store/createStore';
import { isRegisteredTheme, ThemeRegistry } from '../themeUtils/ThemeRegistry';
import {
  DEFAULT_SWITCH,
  loadDarkMode,
  loadSmoothCaret,
  loadSpellCheck,
  loadTheme,
  mirroredDarkMode,
  mirroredTheme,
  saveDarkMode,
  saveSmoothCaret,
  saveSpellCheck,
  saveTheme,
} from '../utils/settingsCache';
import { resolveStoredTheme } from './resolveStoredTheme';

export const DEFAULT_THEME = 'Default';
export const THEME_LINK_ID = 'theme-link';

export interface DisplayState {
  isDark: boolean;
  spellCheckOn: boolean;
  smoothEnabled: boolean;
  activeTheme: string;
}

function initialTheme(): string {
  const mirrored = mirroredTheme();
  return isRegisteredTheme(mirrored) ? mirrored : DEFAULT_THEME;
}

function initialState(): DisplayState {
  return { isDark: mirroredDarkMode(), spellCheckOn: false, smoothEnabled: true, activeTheme: initialTheme() };
}

export const displayStore = createStore<DisplayState>(initialState());

/** Set once the user has picked a theme; a stored theme arriving later then gives way. */
export const themePicked = { current: false };
let storedThemeAsked = false;

/** Back to the mirrors' values, as at a fresh page (tests). */
export function resetDisplaySettings(): void {
  displayStore.set(initialState());
  themePicked.current = false;
  storedThemeAsked = false;
}

function patch(change: Partial<DisplayState>): void {
  displayStore.update((state) => ({ ...state, ...change }));
}

/** Points the page's theme link at `styleSheet`, creating the link when the page has none. */
export function linkThemeSheet(styleSheet: string): void {
  let link = document.getElementById(THEME_LINK_ID);
  if (!link) {
    link = document.createElement('link');
    link.id = THEME_LINK_ID;
    link.setAttribute('rel', 'stylesheet');
    document.head.appendChild(link);
  }
  // Compared as written: the resolved `href` property would be an absolute address.
  if (link.getAttribute('href') !== styleSheet) link.setAttribute('href', styleSheet);
}

// The switches do not wait for the store: the change shows at once, and a failed write
// leaves the store's old value, which the next start then reads.
function logFailure(what: string): (err: unknown) => void {
  return (err) => console.error(`[settings] saving ${what} failed:`, err);
}

export function setIsDark(isDark: boolean): void {
  patch({ isDark });
}

export function setSpellCheckOn(spellCheckOn: boolean): void {
  patch({ spellCheckOn });
}

export function setSmoothEnabled(smoothEnabled: boolean): void {
  patch({ smoothEnabled });
}

/** Flips dark mode and stores the new value. */
export function setDarkMode(): void {
  const isDark = !displayStore.get().isDark;
  saveDarkMode(isDark).catch(logFailure('dark mode'));
  patch({ isDark });
}

export function toggleSpellCheck(): void {
  const spellCheckOn = !displayStore.get().spellCheckOn;
  saveSpellCheck(spellCheckOn).catch(logFailure('spell checking'));
  patch({ spellCheckOn });
}

export function toggleSmooth(): void {
  const smoothEnabled = !displayStore.get().smoothEnabled;
  saveSmoothCaret(smoothEnabled).catch(logFailure('the smooth caret'));
  patch({ smoothEnabled });
}

/** Shows a registered theme (no pick: a stored theme arriving later still applies). */
export function applyTheme(key: string): void {
  const entry = isRegisteredTheme(key) ? ThemeRegistry.get(key) : undefined;
  if (!entry) {
    console.warn(`[theme] unknown theme '${key}'`);
    return;
  }
  patch({ activeTheme: key });
  linkThemeSheet(entry.styleSheet);
}

/** The user picks a theme: it is shown and stored; keys the page does not offer do nothing. */
export function changeTheme(key: string): void {
  if (!isRegisteredTheme(key)) return;
  themePicked.current = true;
  applyTheme(key);
  saveTheme(key).catch(logFailure('the theme'));
}

/**
 * Reads the stored theme, once per page, and shows it unless the user has picked one
 * meanwhile. A key the page does not offer (an old "Cherry") falls back to Default.
 */
export function loadStoredTheme(): void {
  if (storedThemeAsked) return;
  storedThemeAsked = true;
  loadTheme().then(
    (stored) => {
      const key = resolveStoredTheme(stored, themePicked.current, isRegisteredTheme, DEFAULT_THEME);
      if (key !== null) applyTheme(key);
    },
    (err: unknown) => console.error('[theme] loading the stored theme failed:', err),
  );
}

// A stored setting, or `fallback` when the store cannot give it: one failed read must not
// stop the rest of the start-up.
export function orDefault<T>(read: Promise<T>, fallback: T, what: string): Promise<T> {
  return read.catch((err: unknown) => {
    console.error(what, err);
    return fallback;
  });
}

/**
 * Reads and applies the stored dark mode, spell checking and smooth caret, one after the
 * other; stops as soon as `live` answers false (the page went away meanwhile).
 */
export async function loadStoredSwitches(live: () => boolean = () => true): Promise<void> {
  const dark = await orDefault(loadDarkMode(), mirroredDarkMode(), '[app] reading dark mode failed');
  if (!live()) return;
  setIsDark(dark);
  const spell = await orDefault(loadSpellCheck(), DEFAULT_SWITCH, '[app] reading spell check failed');
  if (!live()) return;
  setSpellCheckOn(spell);
  const smooth = await orDefault(loadSmoothCaret(), DEFAULT_SWITCH, '[app] reading smooth caret failed');
  if (!live()) return;
  setSmoothEnabled(smooth);
}
