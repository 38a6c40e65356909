import { type AccentOption, accentOptions } from './textColors';

/** One dot of the colour row; the colour-name class gives it its shade. */
export function ColorDot({ color }: { color: AccentOption }) {
  const named = color.title !== '';
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={24}
      height={24}
      viewBox="0 0 24 24"
      strokeWidth={1.5}
      className={named ? `feathercontext feather-circle ${color.title}` : 'feathercontext feather-circle'}
      aria-hidden="true"
      fill={named ? 'currentColor' : 'none'}
      stroke={named ? 'currentColor' : 'var(--text)'}
    >
      <circle cx={12} cy={12} r={10} />
    </svg>
  );
}

export interface ColorWheelProps {
  /** Called with the picked entry's title; the empty title means "no colour". */
  onSelectColor(title: string): unknown;
}

/** The colour row of a menu: one dot per accent option, the empty one first. */
export function ColorWheel({ onSelectColor }: ColorWheelProps) {
  const select = (title: string) => {
    try {
      const result = onSelectColor(title);
      if (result instanceof Promise) {
        result.catch((err: unknown) => console.error('onSelectColor failed', err));
      }
    } catch (err) {
      console.error('onSelectColor failed', err);
    }
  };
  return (
    <div className="color-wrapper contextmenu-item">
      {accentOptions.map((option) => (
        <div
          key={option.title}
          className="color-item"
          title={option.title}
          onClick={(event) => {
            event.stopPropagation();
            select(option.title);
          }}
        >
          <ColorDot color={option} />
        </div>
      ))}
    </div>
  );
}
