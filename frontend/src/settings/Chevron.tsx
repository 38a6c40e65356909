import { animated, useSpring } from '@react-spring/web';
import { animSpeedFast } from './animSpeed';

export const CHEVRON_CLOSED = 'M 8 11 L 12 14 L 16 11';
export const CHEVRON_OPEN = 'M 8 13 L 12 10 L 16 13';

interface ChevronProps {
  open: boolean;
  className: string;
  strokeWidth?: number;
}

/** A chevron of two strokes that morphs between pointing down (closed) and up (open). */
export function Chevron({ open, className, strokeWidth = 2 }: ChevronProps) {
  const ms = animSpeedFast() * 1000;
  const { d } = useSpring({
    d: open ? CHEVRON_OPEN : CHEVRON_CLOSED,
    config: { duration: ms },
    immediate: ms <= 0,
  });
  return (
    <svg
      className={className}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <animated.path d={d} />
    </svg>
  );
}
