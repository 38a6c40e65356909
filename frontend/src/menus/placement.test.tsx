import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu } from './ContextMenu';
import { placeMenu } from './placement';

// Menus of 200 x 150 (and larger ones) in a 1000 x 700 window and at the window's minimum
// size, 850 x 300.
describe('placeMenu', () => {
  it.each([
    ['in the middle: at the pointer', [400, 300], [200, 150], [1000, 700], [400, 300]],
    ['near the left and top edges: at the pointer', [0, 0], [200, 150], [1000, 700], [0, 0]],
    ['near the right edge: left of the pointer', [900, 300], [200, 150], [1000, 700], [700, 300]],
    ['near the bottom edge: above the pointer', [400, 600], [200, 150], [1000, 700], [400, 450]],
    ['near the bottom-right corner: both', [900, 600], [200, 150], [1000, 700], [700, 450]],
    ['exactly fitting: not flipped', [800, 550], [200, 150], [1000, 700], [800, 550]],
    ['minimum window, low pointer: above it', [100, 280], [200, 150], [850, 300], [100, 130]],
    ['minimum window, bottom-right corner', [849, 299], [200, 150], [850, 300], [649, 149]],
    // Flipped up from y 100, a 250 px menu would start at -150: it stays in the window.
    ['minimum window, flipped up past the top edge', [100, 100], [200, 250], [850, 300], [100, 0]],
    ['minimum window, flipped left past the left edge', [450, 20], [500, 150], [850, 300], [0, 20]],
    ['a menu taller than the window: at the top edge', [10, 250], [200, 400], [850, 300], [10, 0]],
  ] as const)('%s', (_name, [x, y], [w, h], [winW, winH], [left, top]) => {
    expect(placeMenu(x, y, w, h, winW, winH)).toEqual({ left, top });
  });
});

describe('ContextMenu', () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  function mountAt(x: number, y: number, winW: number, winH: number) {
    vi.stubGlobal('innerWidth', winW);
    vi.stubGlobal('innerHeight', winH);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(
      DOMRect.fromRect({ x: 0, y: 0, width: 220, height: 260 }),
    );
    const action = vi.fn();
    const view = render(
      <ContextMenu
        title="Plan"
        x={x}
        y={y}
        color_wheel={<div className="wheel" />}
        options={[
          { svg: <svg />, label: 'One', action },
          { svg: <svg />, label: 'Two', action, customClass: 'trash' },
        ]}
      />,
    );
    const menu = view.container.querySelector<HTMLElement>('.contextmenu')!;
    return { menu, action, view };
  }

  it('moves a menu near the bottom-right corner of the minimum window inside it', () => {
    const { menu } = mountAt(840, 290, 850, 300);
    expect(menu.style.position).toBe('fixed');
    expect(menu.style.left).toBe('620px');
    expect(menu.style.top).toBe('30px');
  });

  it('keeps a menu flipped up at a small window inside the top edge', () => {
    const { menu } = mountAt(20, 150, 850, 300);
    expect(menu.style.left).toBe('20px');
    expect(menu.style.top).toBe('0px');
  });

  it('lays out the title, the colour row and the items, the last one as the bottom button', () => {
    const { menu, action } = mountAt(10, 10, 1000, 700);
    const children = [...menu.children].map((el) => el.className);
    expect(children).toEqual([
      'contextmenu-title topButton',
      'wheel',
      'contextmenu-item contextmenu-btn',
      'contextmenu-item contextmenu-btn trash bottomButton',
    ]);
    expect(menu.querySelector('.contextmenu-title')!.textContent).toBe('Plan');
    const labels = [...menu.querySelectorAll('.contextmenu-item-label')].map((e) => e.textContent);
    expect(labels).toEqual(['One', 'Two']);
    menu.querySelectorAll<HTMLElement>('.contextmenu-btn')[1]!.click();
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('cancels the web view menu for a right-click on itself', () => {
    const { menu } = mountAt(10, 10, 1000, 700);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    menu.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
