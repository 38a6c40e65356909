import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import eclipse from '../themeUtils/animations/eclipse';
import { isRegisteredTheme, themeKeys } from '../themeUtils/ThemeRegistry';
import { installFakeBridge, removeBridge, type FakeBridge } from '../test/fakeBridge';
import { installFakeSettingsStore, type FakeSettingsStore } from '../test/fakeSettingsStore';
import { DARK_MODE_MIRROR, THEME_MIRROR, resetSettingsStore } from '../utils/settingsCache';
import { animSpeedFast } from './animSpeed';
import { loadStoredTheme, resetDisplaySettings } from './displaySettings';
import { withDefaults } from './animations';
import { DropDown } from './DropDown';
import { resolveStoredTheme } from './resolveStoredTheme';
import { SettingsButton } from './SettingsButton';
import { SettingsToggle } from './SettingsToggle';
import { useDisplaySettings } from './useDisplaySettings';

const root = document.documentElement;

describe('resolveStoredTheme', () => {
  const cases: [string | null, boolean, string | null][] = [
    ['Eclipse', false, 'Eclipse'],
    ['Mountain', false, 'Mountain'],
    ['Cherry', false, 'Default'],
    ['', false, 'Default'],
    [null, false, 'Default'],
    ['constructor', false, 'Default'],
    ['__proto__', false, 'Default'],
    ['toString', false, 'Default'],
    ['Eclipse', true, null],
    ['Cherry', true, null],
  ];
  it.each(cases)('stored %j, picked %s → %j', (stored, picked, expected) => {
    expect(resolveStoredTheme(stored, picked, isRegisteredTheme, 'Default')).toBe(expected);
  });

  it('offers the four themes in order, by their keys', () => {
    expect(themeKeys).toEqual(['Default', 'Aurora', 'Eclipse', 'Mountain']);
  });
});

describe('animSpeedFast', () => {
  afterEach(() => root.style.removeProperty('--anim-speed-fast'));
  const cases: [string | null, number][] = [
    ['.12s', 0.12],
    [' 0.3s ', 0.3],
    ['2', 2],
    ['120ms', 0],
    ['fast', 0],
    [null, 0],
  ];
  it.each(cases)('%j gives %d seconds', (value, seconds) => {
    if (value !== null) root.style.setProperty('--anim-speed-fast', value);
    expect(animSpeedFast()).toBe(seconds);
  });
});

describe('the Eclipse animation set', () => {
  afterEach(() => root.style.removeProperty('--format-translatey'));

  it('reads the vertical shift afresh each time its keyframes are taken', () => {
    const set = withDefaults(eclipse);
    expect(set.formatButton.entrance[0]).toEqual({
      opacity: 0,
      transform: 'translateY(.5rem)',
      filter: 'blur(.5rem)',
    });
    root.style.setProperty('--format-translatey', ' 1.25rem ');
    expect(set.formatButton.entrance[0]?.transform).toBe('translateY(1.25rem)');
    expect(set.fileDiv.exit.at(-1)?.transform).toBe('translateY(1.25rem)');
    expect(set.fileDiv.exit[0]).toEqual({ opacity: 1, transform: 'translateY(0)', filter: 'blur(0)' });
    expect(set.fileDiv.timing).toEqual({ duration: 150, easing: 'ease-in', fill: 'forwards' });
  });
});

describe('useDisplaySettings', () => {
  let bridge: FakeBridge;
  let store: FakeSettingsStore;
  let link: HTMLLinkElement;

  beforeEach(() => {
    resetSettingsStore();
    localStorage.clear();
    resetDisplaySettings();
    bridge = installFakeBridge();
    store = installFakeSettingsStore(bridge);
    link = document.createElement('link');
    link.id = 'theme-link';
    link.rel = 'stylesheet';
    link.setAttribute('href', '/themes/DefaultTheme/styling/stylesheet.css');
    document.head.appendChild(link);
  });

  afterEach(() => {
    removeBridge();
    document.getElementById('theme-link')?.remove();
    vi.useRealTimers();
  });

  // The page asks for the stored theme as it starts.
  function start() {
    const hook = renderHook(() => useDisplaySettings());
    loadStoredTheme();
    return hook;
  }

  async function mount() {
    const hook = start();
    await act(async () => {}); // let the stored theme arrive
    return hook;
  }

  it('starts from the mirrors, then applies the stored theme', async () => {
    localStorage.setItem(DARK_MODE_MIRROR, 'true');
    localStorage.setItem(THEME_MIRROR, 'Aurora');
    resetDisplaySettings();
    store.values.theme = 'Eclipse';
    const { result } = start();
    expect(result.current).toMatchObject({
      isDark: true,
      spellCheckOn: false,
      smoothEnabled: true,
      activeTheme: 'Aurora',
      themeOptions: ['Default', 'Eclipse', 'Mountain'],
    });
    await act(async () => {});
    expect(result.current.activeTheme).toBe('Eclipse');
    expect(result.current.themeOptions).toEqual(['Default', 'Aurora', 'Mountain']);
    expect(link.getAttribute('href')).toBe('/themes/EclipseTheme/styling/stylesheet.css');
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Eclipse');
  });

  it('falls back to Default for an unregistered stored or mirrored key', async () => {
    localStorage.setItem(THEME_MIRROR, 'Cherry');
    resetDisplaySettings();
    store.values.theme = 'Cherry';
    link.setAttribute('href', '/themes/CherryBlossomTheme/styling/stylesheet.css');
    const { result } = start();
    expect(result.current.activeTheme).toBe('Default');
    await act(async () => {});
    expect(link.getAttribute('href')).toBe('/themes/DefaultTheme/styling/stylesheet.css');
    // The store keeps what it had until the user picks a theme.
    expect(store.values.theme).toBe('Cherry');
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Cherry');
  });

  it('lets a theme picked before the stored one arrives win', async () => {
    store.values.theme = 'Aurora';
    const { result } = start();
    act(() => result.current.changeTheme('Eclipse'));
    await act(async () => {});
    expect(result.current.activeTheme).toBe('Eclipse');
    expect(result.current.themePicked.current).toBe(true);
    expect(link.getAttribute('href')).toBe('/themes/EclipseTheme/styling/stylesheet.css');
    expect(store.values.theme).toBe('Eclipse');
  });

  it('changeTheme applies and stores; unknown keys do nothing', async () => {
    const { result } = await mount();
    act(() => result.current.changeTheme('Mountain'));
    expect(result.current.activeTheme).toBe('Mountain');
    expect(result.current.themeBackground).not.toBeNull();
    expect(link.getAttribute('href')).toBe('/themes/MountainTheme/styling/stylesheet.css');
    await act(async () => {});
    expect(store.values.theme).toBe('Mountain');
    expect(localStorage.getItem(THEME_MIRROR)).toBe('Mountain');

    const saves = bridge.calls('plugin:store|set').length;
    for (const key of ['Cherry', 'constructor', '__proto__']) {
      act(() => result.current.changeTheme(key));
    }
    expect(result.current.activeTheme).toBe('Mountain');
    expect(bridge.calls('plugin:store|set')).toHaveLength(saves);
  });

  it('applyTheme creates the theme link when the page lacks it, and logs unknown keys', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { result } = await mount();
    link.remove();
    act(() => result.current.applyTheme('Aurora'));
    const created = document.getElementById('theme-link');
    expect(created?.tagName).toBe('LINK');
    expect(created?.getAttribute('rel')).toBe('stylesheet');
    expect(created?.getAttribute('href')).toBe('/themes/AuroraTheme/styling/stylesheet.css');
    expect(created?.parentElement).toBe(document.head);

    act(() => result.current.applyTheme('hasOwnProperty'));
    expect(warn).toHaveBeenCalledWith("[theme] unknown theme 'hasOwnProperty'");
    expect(result.current.activeTheme).toBe('Aurora');
    expect(created?.getAttribute('href')).toBe('/themes/AuroraTheme/styling/stylesheet.css');
    // Applying is no pick: a theme arriving from the store would still be shown.
    expect(result.current.themePicked.current).toBe(false);
  });

  it('keeps the mirrored theme when loading the stored one fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(THEME_MIRROR, 'Eclipse');
    resetDisplaySettings();
    store.fail.add('get');
    const { result } = await mount();
    expect(result.current.activeTheme).toBe('Eclipse');
  });

  it('each switch stores the opposite of what it shows, then flips', async () => {
    const { result } = await mount();
    act(() => {
      result.current.setIsDark(false);
      result.current.setSpellCheckOn(true);
      result.current.setSmoothEnabled(true);
    });
    act(() => result.current.setDarkMode());
    act(() => result.current.toggleSpellCheck());
    act(() => result.current.toggleSmooth());
    expect(result.current).toMatchObject({ isDark: true, spellCheckOn: false, smoothEnabled: false });
    await act(async () => {});
    expect(store.values).toMatchObject({ darkMode: true, spellCheck: false, smoothCaret: false });
    expect(localStorage.getItem(DARK_MODE_MIRROR)).toBe('true');

    act(() => result.current.setDarkMode());
    await act(async () => {});
    expect(store.values.darkMode).toBe(false);
    expect(localStorage.getItem(DARK_MODE_MIRROR)).toBe('false');
  });

  it('flips a switch in the page although the store refuses it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = await mount();
    store.fail.add('set');
    act(() => result.current.toggleSmooth());
    await act(async () => {});
    expect(result.current.smoothEnabled).toBe(false);
    expect(store.values).not.toHaveProperty('smoothCaret');
    expect(error).toHaveBeenCalledWith('[settings] saving the smooth caret failed:', expect.any(Error));
  });
});

describe('settings controls', () => {
  it('SettingsButton flips the menu and marks itself while it is open', () => {
    const set = vi.fn();
    const { rerender } = render(<SettingsButton settingsShown={false} setSettingsShown={set} />);
    const button = document.getElementById('settings-button')!;
    expect(button.className).toBe('button sideButton mediumButton');
    expect(button.querySelector('svg')?.getAttribute('class')).toBe('feathernav feather-settings');
    fireEvent.click(button);
    expect(set).toHaveBeenLastCalledWith(true);
    rerender(<SettingsButton settingsShown setSettingsShown={set} />);
    expect(button.className).toBe('button sideButton mediumButton settingsShown');
    fireEvent.click(button);
    expect(set).toHaveBeenLastCalledWith(false);
  });

  it('SettingsToggle shows its state and calls its function on click', () => {
    const toggle = vi.fn();
    const { rerender } = render(
      <SettingsToggle passedtoggleFunc={toggle} toggleState={false} settingTitle="Dark mode" />,
    );
    const button = screen.getByRole('button', { name: /Dark mode/ });
    expect(button.className).toBe('settingsoption settingsToggleOption');
    expect(button.querySelector('p.settingsname')?.textContent).toBe('Dark mode');
    const knob = button.querySelector('circle')!;
    expect(screen.getByLabelText('Toggle Switch').className).toBe('settingsInteractionButton');
    // First display: the knob stands where the state puts it, without moving there.
    expect(Number(knob.getAttribute('cx'))).toBe(8);
    fireEvent.click(button);
    expect(toggle).toHaveBeenCalledOnce();
    rerender(<SettingsToggle passedtoggleFunc={toggle} toggleState settingTitle="Dark mode" />);
    expect(screen.getByLabelText('Toggle Switch').className).toBe('settingsInteractionButton on');

    const on = render(<SettingsToggle passedtoggleFunc={toggle} toggleState settingTitle="Smooth caret" />);
    expect(Number(on.container.querySelector('circle')?.getAttribute('cx'))).toBe(16);
  });

  it('DropDown opens on a click, lists the other entries and closes when one is chosen', async () => {
    const choose = vi.fn();
    const { container, rerender } = render(
      <DropDown
        selectionFunc={choose}
        currentSelection="Default"
        selectionOptions={['Aurora', 'Eclipse', 'Mountain']}
        settingTitle="Theme"
      />,
    );
    const list = container.querySelector('.settingsDropDown')!;
    expect(list.className).toBe('settingsDropDown');
    expect(container.querySelector('.dropDownSelected .dropDownText')?.textContent).toBe('Default');
    const entries = [...container.querySelectorAll('.dropDownUnselected')];
    expect(entries.map((e) => e.textContent)).toEqual(['Aurora', 'Eclipse', 'Mountain']);
    expect(entries.every((e) => e.className === 'dropDownOption dropDownUnselected')).toBe(true);

    fireEvent.click(container.querySelector('.settingsname')!);
    expect(list.className).toBe('settingsDropDown opened');
    const chevron = () => container.querySelector('.dropDownSelected path')?.getAttribute('d');
    await waitFor(() => expect(chevron()).toBe('M 8 13 L 12 10 L 16 13'));
    fireEvent.click(entries[1]!);
    expect(choose).toHaveBeenCalledExactlyOnceWith('Eclipse');
    expect(list.className).toBe('settingsDropDown');
    await waitFor(() => expect(chevron()).toBe('M 8 11 L 12 14 L 16 11'));

    rerender(
      <DropDown
        selectionFunc={choose}
        currentSelection={undefined}
        selectionOptions={['Alphabetical', 'Created']}
        settingTitle="Sort"
        isCentered
      />,
    );
    expect(list.className).toBe('settingsDropDown centered');
    expect(container.querySelector('.dropDownSelected .dropDownText')?.textContent).toBe('');
  });

  it('DropDown opens and closes from the keyboard through its selected entry', () => {
    const { container } = render(
      <DropDown selectionFunc={vi.fn()} currentSelection="Manual" selectionOptions={[]} settingTitle="Sort" />,
    );
    const selected = screen.getByRole('button', { name: /Manual/ });
    expect(selected.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(selected); // what Enter or Space on a focused button dispatches
    expect(container.querySelector('.settingsDropDown')?.className).toBe('settingsDropDown opened');
    expect(selected.getAttribute('aria-expanded')).toBe('true');
  });
});
