// Scrolling the tree area while a dragged row is held near its top or bottom edge. The
// speed grows with how close the pointer is to the edge and keeps growing past it, so the
// top of a folder of thousands of rows is reached in seconds, while just inside the edge
// the list creeps for fine placement. The distance covered follows the time passed, not
// the number of frames, so a busy frame does not slow the scroll down.

/** How far inside an edge the scroll begins, in pixels. */
export const EDGE_BAND_PX = 64;
/** Speed where the band begins, in pixels per second. */
export const CREEP_PX_S = 40;
/** Speed at the edge itself. */
export const EDGE_PX_S = 12_000;
/** Past the edge, the speed doubles every this many pixels... */
export const DOUBLING_PX = 20;
/** ...up to this. */
export const MAX_PX_S = 48_000;
/** A longer gap between frames counts as this long, so a stalled frame does not jump. */
const MAX_STEP_S = 0.25;

/** The scroll speed for a pointer `inside` pixels inside an edge (negative: past it). */
export function edgeSpeed(inside: number): number {
  if (inside >= EDGE_BAND_PX) return 0;
  if (inside >= 0) {
    // Steep towards the edge: the outer half of the band stays slow for fine placement.
    const near = 1 - inside / EDGE_BAND_PX;
    return CREEP_PX_S + (EDGE_PX_S - CREEP_PX_S) * near ** 3;
  }
  return Math.min(MAX_PX_S, EDGE_PX_S * 2 ** (-inside / DOUBLING_PX));
}

/** The signed speed for a pointer at `y` over an area from `top` to `bottom` (up is negative). */
export function scrollVelocity(y: number, top: number, bottom: number): number {
  const up = edgeSpeed(y - top);
  if (up > 0) return -up;
  return edgeSpeed(bottom - y);
}

export interface FrameClock {
  frame: (callback: (time: number) => void) => number;
  cancel: (handle: number) => void;
}

const animationFrames: FrameClock = {
  frame: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export interface EdgeScroller {
  /** The pointer is now at `y` (window coordinates); scrolls while it is near an edge. */
  pointerAt(y: number): void;
  stop(): void;
}

export function createEdgeScroller(element: HTMLElement, clock: FrameClock = animationFrames): EdgeScroller {
  let y: number | null = null;
  let handle: number | null = null;
  let last: number | null = null;
  // The part of a pixel not scrolled yet: slow speeds move less than one per frame.
  let carry = 0;

  const tick = (time: number) => {
    handle = null;
    if (y === null) return;
    const box = element.getBoundingClientRect();
    const velocity = scrollVelocity(y, box.top, box.bottom);
    const step = last === null ? 0 : Math.min(MAX_STEP_S, Math.max(0, (time - last) / 1000));
    last = time;
    if (velocity === 0) {
      carry = 0;
      last = null;
      return;
    }
    carry += velocity * step;
    const whole = Math.trunc(carry);
    if (whole !== 0) {
      element.scrollTop += whole;
      carry -= whole;
    }
    handle = clock.frame(tick);
  };

  return {
    pointerAt(at) {
      y = at;
      if (handle === null) handle = clock.frame(tick);
    },
    stop() {
      y = null;
      last = null;
      carry = 0;
      if (handle !== null) clock.cancel(handle);
      handle = null;
    },
  };
}
