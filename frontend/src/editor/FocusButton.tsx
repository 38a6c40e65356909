// The eye above the title that switches focus mode. The style sheet keeps it transparent
// until hovered and draws the strike-through in while focus mode is on.
import { useState } from 'react';

export interface FocusButtonProps {
  focused: boolean;
  toggleFocus: () => void;
}

// A 24 x 24 stroked drawing.
const drawing = {
  xmlns: 'http://www.w3.org/2000/svg',
  width: 24,
  height: 24,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
} as const;

export function FocusButton({ focused, toggleFocus }: FocusButtonProps) {
  const [hovered, setHovered] = useState(false);
  const className = [
    'focus-btn',
    focused ? 'focused-btn' : 'unfocused-btn',
    hovered ? 'show-focus' : 'hide-focus',
  ].join(' ');
  return (
    <button
      type="button"
      className={className}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={toggleFocus}
    >
      <div className="eye">
        <svg
          {...drawing}
          strokeWidth="1.5"
          className="featherfocus feather-eye"
        >
          <path d="M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8z" />
          <circle cx="12" cy="12" r="3" />
        </svg>
        <svg
          {...drawing}
          strokeWidth="2"
          className="featherfocusfixed feather-eye-closed"
        >
          <line x1="1" y1="1" x2="23" y2="23" pathLength="100" />
        </svg>
      </div>
    </button>
  );
}
