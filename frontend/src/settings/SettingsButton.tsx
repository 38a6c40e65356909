import { animated, useSpring } from '@react-spring/web';
import { Settings } from 'react-feather';

const Gear = animated(Settings);

interface SettingsButtonProps {
  settingsShown: boolean;
  setSettingsShown: (shown: boolean) => void;
}

/** Opens and closes the explorer's settings menu; the gear turns once while it opens. */
export function SettingsButton({ settingsShown, setSettingsShown }: SettingsButtonProps) {
  const { rotate } = useSpring({
    rotate: settingsShown ? 360 : 0,
    config: { tension: 250, friction: 30 },
  });
  return (
    <button
      id="settings-button"
      type="button"
      aria-label="Settings"
      aria-expanded={settingsShown}
      className={`button sideButton mediumButton${settingsShown ? ' settingsShown' : ''}`}
      onClick={() => setSettingsShown(!settingsShown)}
    >
      <Gear
        className="feathernav feather-settings"
        style={{ transform: rotate.to((r) => `rotate(${r}deg)`) }}
      />
    </button>
  );
}
