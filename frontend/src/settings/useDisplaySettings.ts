// The display settings for a component: the store's values, what follows from them, and
// the actions that change them.
import { type ComponentType, useMemo } from 'react';
import { useStore } from '../store/createStore';
import { ThemeRegistry, themeKeys } from '../themeUtils/ThemeRegistry';
import {
  applyTheme,
  changeTheme,
  displayStore,
  type DisplayState,
  setDarkMode,
  setIsDark,
  setSmoothEnabled,
  setSpellCheckOn,
  themePicked,
  toggleSmooth,
  toggleSpellCheck,
} from './displaySettings';

export { DEFAULT_THEME, THEME_LINK_ID, linkThemeSheet } from './displaySettings';

const actions = {
  setIsDark,
  setSpellCheckOn,
  setSmoothEnabled,
  applyTheme,
  changeTheme,
  setDarkMode,
  toggleSpellCheck,
  toggleSmooth,
  themePicked,
};

export interface DisplaySettings extends DisplayState {
  /** The registered themes without the active one, in registry order. */
  themeOptions: readonly string[];
  /** Drawn behind the page for the active theme. */
  themeBackground: ComponentType | null;
  /** Set once the user has picked a theme; a stored theme arriving later then gives way. */
  themePicked: { readonly current: boolean };
  setIsDark: (isDark: boolean) => void;
  setSpellCheckOn: (on: boolean) => void;
  setSmoothEnabled: (on: boolean) => void;
  applyTheme: (key: string) => void;
  changeTheme: (key: string) => void;
  setDarkMode: () => void;
  toggleSpellCheck: () => void;
  toggleSmooth: () => void;
}

const whole = (state: DisplayState) => state;

export function useDisplaySettings(): DisplaySettings {
  const state = useStore(displayStore, whole);
  const { activeTheme } = state;
  return useMemo(
    () => ({
      ...state,
      ...actions,
      themeOptions: themeKeys.filter((k) => k !== activeTheme),
      themeBackground: ThemeRegistry.get(activeTheme)?.background ?? null,
    }),
    [state, activeTheme],
  );
}

/** One display setting, for a component that shows only that one. */
export function useDisplaySetting<K extends keyof DisplayState>(key: K): DisplayState[K] {
  return useStore(displayStore, (state: DisplayState) => state[key]);
}
