import { animated, useSpring } from '@react-spring/web';

interface SettingsToggleProps {
  passedtoggleFunc: () => void;
  toggleState: boolean;
  settingTitle: string;
}

/** A settings row with an on/off switch whose knob springs across. */
export function SettingsToggle({ passedtoggleFunc, toggleState, settingTitle }: SettingsToggleProps) {
  // The first display starts at the target, so only later changes move the knob.
  const { cx } = useSpring({
    cx: toggleState ? 16 : 8,
    config: { tension: 1000, friction: 20 },
  });
  return (
    <button
      type="button"
      className="settingsoption settingsToggleOption"
      aria-pressed={toggleState}
      onClick={() => passedtoggleFunc()}
    >
      <p className="settingsname">{settingTitle}</p>
      <div
        aria-label="Toggle Switch"
        className={`settingsInteractionButton${toggleState ? ' on' : ''}`}
      >
        <svg
          className="feathersettings feather-toggle"
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth={2}
          strokeLinecap="round"
          strokeLinejoin="round"
          aria-hidden="true"
        >
          <rect className="toggle-track" x={1} y={5} width={22} height={14} rx={7} ry={7} />
          <animated.circle className="toggle-knob" cx={cx} cy={12} r={3} />
        </svg>
      </div>
    </button>
  );
}
