import { type ReactNode, useLayoutEffect, useRef, useState } from 'react';
import { animSpeedFast } from '../settings/animSpeed';

const canAnimate = typeof Element !== 'undefined' && typeof Element.prototype.animate === 'function';

/**
 * A folder's contents: mounted while the folder is open. Opening grows them from height 0
 * and opacity 0 to their natural height; closing shrinks them back before they go. Both
 * take the fast animation speed, eased in and out, with the overflow hidden meanwhile.
 */
export function FolderContents({ open, children }: { open: boolean; children: ReactNode }) {
  const [prevOpen, setPrevOpen] = useState(open);
  const [closing, setClosing] = useState(false);
  const [animate, setAnimate] = useState(false);
  if (prevOpen !== open) {
    setPrevOpen(open);
    setClosing(!open && canAnimate);
    setAnimate(true);
  }
  const ref = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !animate || !canAnimate) return;
    const duration = animSpeedFast() * 1000;
    const height = `${el.scrollHeight}px`;
    const frames = open
      ? [
          { height: '0px', opacity: 0 },
          { height, opacity: 1 },
        ]
      : [
          { height, opacity: 1 },
          { height: '0px', opacity: 0 },
        ];
    el.style.overflow = 'hidden';
    const animation = el.animate(frames, { duration, easing: 'ease-in-out', fill: 'forwards' });
    animation.onfinish = () => {
      if (open) {
        // Back to the natural height, which changes as sub-folders open.
        animation.cancel();
        el.style.overflow = '';
      } else {
        setClosing(false);
      }
    };
    return () => {
      animation.onfinish = null;
      animation.cancel();
      el.style.overflow = '';
    };
  }, [open, animate]);

  if (!open && !closing) return null;
  return <div ref={ref}>{children}</div>;
}
