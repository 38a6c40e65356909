// The page's display settings as App holds them: dark mode, spell checking, the smooth caret
// and the theme, with the members that change them. The switches start from the values the
// page can know at once (the web-storage mirror for dark mode); App's start-up overwrites
// them with the stored ones through the plain setters.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ComponentType,
  type Dispatch,
  type RefObject,
  type SetStateAction,
} from 'react';
import { isRegisteredTheme, ThemeRegistry, themeKeys } from '../themeUtils/ThemeRegistry';
import {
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

export interface DisplaySettingsOptions {
  /** Lets the title field recompute its height (a theme may change its font). */
  autoResizeTitle: () => void;
}

export interface DisplaySettings {
  isDark: boolean;
  setIsDark: Dispatch<SetStateAction<boolean>>;
  spellCheckOn: boolean;
  setSpellCheckOn: Dispatch<SetStateAction<boolean>>;
  smoothEnabled: boolean;
  setSmoothEnabled: Dispatch<SetStateAction<boolean>>;
  activeTheme: string;
  /** The registered themes without the active one, in registry order. */
  themeOptions: readonly string[];
  /** Drawn behind the page for the active theme. */
  themeBackground: ComponentType | null;
  /** Set once the user has picked a theme; a stored theme arriving later then gives way. */
  themePicked: RefObject<boolean>;
  applyTheme: (key: string) => void;
  changeTheme: (key: string) => void;
  setDarkMode: () => void;
  toggleSpellCheck: () => void;
  toggleSmooth: () => void;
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

function initialTheme(): string {
  const mirrored = mirroredTheme();
  return isRegisteredTheme(mirrored) ? mirrored : DEFAULT_THEME;
}

// The switches do not wait for the store: the change shows at once, and a failed write
// leaves the store's old value, which the next start then reads.
function logFailure(what: string): (err: unknown) => void {
  return (err) => console.error(`[settings] saving ${what} failed:`, err);
}

export function useDisplaySettings({ autoResizeTitle }: DisplaySettingsOptions): DisplaySettings {
  const [isDark, setIsDark] = useState(mirroredDarkMode);
  const [spellCheckOn, setSpellCheckOn] = useState(false);
  const [smoothEnabled, setSmoothEnabled] = useState(true);
  const [activeTheme, setActiveTheme] = useState(initialTheme);
  const themePicked = useRef(false);

  const resizeTitle = useRef(autoResizeTitle);
  useEffect(() => {
    resizeTitle.current = autoResizeTitle;
  }, [autoResizeTitle]);

  const applyTheme = useCallback((key: string) => {
    const entry = isRegisteredTheme(key) ? ThemeRegistry.get(key) : undefined;
    if (!entry) {
      console.warn(`[theme] unknown theme '${key}'`);
      return;
    }
    setActiveTheme(key);
    linkThemeSheet(entry.styleSheet);
  }, []);

  const changeTheme = useCallback(
    (key: string) => {
      if (!isRegisteredTheme(key)) return;
      themePicked.current = true;
      applyTheme(key);
      saveTheme(key).catch(logFailure('the theme'));
      window.setTimeout(() => resizeTitle.current(), 20);
    },
    [applyTheme],
  );

  // The stored theme, once it arrives, unless the user has picked one meanwhile. A key the
  // page does not offer (an old "Cherry") falls back to Default.
  useEffect(() => {
    let undone = false;
    loadTheme().then(
      (stored) => {
        if (undone) return;
        const key = resolveStoredTheme(stored, themePicked.current, isRegisteredTheme, DEFAULT_THEME);
        if (key !== null) applyTheme(key);
      },
      (err: unknown) => console.error('[theme] loading the stored theme failed:', err),
    );
    return () => {
      undone = true;
    };
  }, [applyTheme]);

  const setDarkMode = useCallback(() => {
    saveDarkMode(!isDark).catch(logFailure('dark mode'));
    setIsDark(!isDark);
  }, [isDark]);

  const toggleSpellCheck = useCallback(() => {
    saveSpellCheck(!spellCheckOn).catch(logFailure('spell checking'));
    setSpellCheckOn(!spellCheckOn);
  }, [spellCheckOn]);

  const toggleSmooth = useCallback(() => {
    saveSmoothCaret(!smoothEnabled).catch(logFailure('the smooth caret'));
    setSmoothEnabled(!smoothEnabled);
  }, [smoothEnabled]);

  const themeOptions = useMemo(() => themeKeys.filter((k) => k !== activeTheme), [activeTheme]);
  const themeBackground = ThemeRegistry.get(activeTheme)?.background ?? null;

  return {
    isDark,
    setIsDark,
    spellCheckOn,
    setSpellCheckOn,
    smoothEnabled,
    setSmoothEnabled,
    activeTheme,
    themeOptions,
    themeBackground,
    themePicked,
    applyTheme,
    changeTheme,
    setDarkMode,
    toggleSpellCheck,
    toggleSmooth,
  };
}
