// Where a context menu goes: at the pointer, flipped to the pointer's left or above it when
// it would run past the window's right or bottom edge, and kept inside the window when the
// flipped menu would start before its left or top edge (small windows, tall menus).

export interface MenuPlacement {
  left: number;
  top: number;
}

function placeOnAxis(at: number, size: number, windowSize: number): number {
  const start = at + size > windowSize ? at - size : at;
  return Math.max(0, Math.min(start, windowSize - size));
}

/**
 * `x`, `y`: the pointer in window coordinates; `width`, `height`: the menu as laid out;
 * `windowWidth`, `windowHeight`: the window's inner size.
 */
export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
): MenuPlacement {
  return { left: placeOnAxis(x, width, windowWidth), top: placeOnAxis(y, height, windowHeight) };
}
