// The settings menu's controls, the display settings App holds, and the theme helpers.
export { animSpeedFast } from './animSpeed';
export { Chevron, CHEVRON_CLOSED, CHEVRON_OPEN } from './Chevron';
export { DropDown } from './DropDown';
export { DropDownOption } from './DropDownOption';
export { resolveStoredTheme } from './resolveStoredTheme';
export { SettingsButton } from './SettingsButton';
export { SettingsToggle } from './SettingsToggle';
export {
  DEFAULT_THEME,
  linkThemeSheet,
  useDisplaySettings,
  type DisplaySettings,
  type DisplaySettingsOptions,
} from './useDisplaySettings';
