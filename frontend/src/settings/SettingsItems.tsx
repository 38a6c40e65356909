import { DropDown } from './DropDown';
import { SettingsToggle } from './SettingsToggle';
import { useDisplaySettings } from './useDisplaySettings';

/** What the settings menu holds: the three switches and the theme. */
export function SettingsItems() {
  const settings = useDisplaySettings();
  const toggles: [string, () => void, boolean][] = [
    ['Spellcheck', settings.toggleSpellCheck, settings.spellCheckOn],
    ['Dark mode', settings.setDarkMode, settings.isDark],
    ['Smooth caret', settings.toggleSmooth, settings.smoothEnabled],
  ];
  return (
    <>
      {toggles.map(([title, flip, on]) => (
        <SettingsToggle key={title} passedtoggleFunc={flip} toggleState={on} settingTitle={title} />
      ))}
      <DropDown
        selectionFunc={settings.changeTheme}
        currentSelection={settings.activeTheme}
        selectionOptions={settings.themeOptions}
        settingTitle="Theme"
      />
    </>
  );
}
