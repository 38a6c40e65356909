import { type ReactNode, useLayoutEffect, useRef } from 'react';
import { placeMenu } from './placement';

export interface MenuItem {
  svg: ReactNode;
  /** The item's text; also its identity within the menu. */
  label: string;
  action(): void;
  customClass?: string;
}

export interface ContextMenuProps {
  options: readonly MenuItem[];
  title: string;
  /** The pointer's window position. */
  x: number;
  y: number;
  color_wheel?: ReactNode;
}

/** A menu drawn at the pointer and kept inside the window. */
export function ContextMenu({ options, title, x, y, color_wheel }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);

  // Mounted at the pointer, then moved once its size is known (before the first paint).
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    const { left, top } = placeMenu(x, y, width, height, window.innerWidth, window.innerHeight);
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  }, [x, y]);

  return (
    <div
      ref={ref}
      className="contextmenu"
      style={{ position: 'fixed', left: x, top: y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="contextmenu-title topButton">{title}</div>
      {color_wheel}
      {options.map((item, i) => {
        const classes = ['contextmenu-item', 'contextmenu-btn'];
        if (item.customClass) classes.push(item.customClass);
        if (i === options.length - 1) classes.push('bottomButton');
        return (
          <div key={item.label} className={classes.join(' ')} onClick={item.action}>
            {item.svg}
            <div className="contextmenu-item-label">{item.label}</div>
          </div>
        );
      })}
    </div>
  );
}
