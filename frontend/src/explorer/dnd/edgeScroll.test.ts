import { describe, expect, it } from 'vitest';
import { createEdgeScroller, EDGE_BAND_PX, edgeSpeed, type FrameClock, scrollVelocity } from './edgeScroll';

describe('edgeSpeed', () => {
  it('is zero away from the edge and grows the closer the pointer is, and past it', () => {
    const at = [EDGE_BAND_PX + 10, EDGE_BAND_PX, EDGE_BAND_PX - 1, 24, 0, -16, -48, -96, -400];
    const speeds = at.map(edgeSpeed);
    expect(speeds.slice(0, 2)).toEqual([0, 0]);
    for (let i = 2; i < speeds.length - 1; i++) expect(speeds[i + 1]).toBeGreaterThanOrEqual(speeds[i]!);
    // Inside the edge it creeps: under a row (32 px) a second at the band's start, and
    // a few rows a second halfway.
    expect(edgeSpeed(EDGE_BAND_PX - 1)).toBeLessThan(50);
    expect(edgeSpeed(EDGE_BAND_PX / 2)).toBeLessThan(1600);
  });

  it.each([
    // pointer past the edge (px), seconds to scroll 3,000 rows of 32 px at most
    [60, 3],
  ])('%i px past the edge covers 3,000 rows within %i s', (past, seconds) => {
    expect((3000 * 32) / edgeSpeed(-past)).toBeLessThan(seconds);
  });

  it('scrolls up near the top, down near the bottom', () => {
    expect(scrollVelocity(105, 100, 600)).toBeLessThan(0);
    expect(scrollVelocity(595, 100, 600)).toBeGreaterThan(0);
    expect(scrollVelocity(350, 100, 600)).toBe(0);
  });
});

describe('createEdgeScroller', () => {
  function fakeFrames() {
    let queued: ((t: number) => void) | null = null;
    let time = 0;
    const clock: FrameClock = {
      frame: (cb) => {
        queued = cb;
        return 1;
      },
      cancel: () => {
        queued = null;
      },
    };
    const run = (frames: number, ms: number) => {
      for (let i = 0; i < frames && queued; i++) {
        const cb = queued;
        queued = null;
        time += ms;
        cb(time);
      }
    };
    return { clock, run, pending: () => queued !== null };
  }

  function area(scrollTop: number) {
    const el = { scrollTop, getBoundingClientRect: () => ({ top: 100, bottom: 600 }) };
    return el as unknown as HTMLElement & { scrollTop: number };
  }

  it('covers the distance the time passed gives, however many frames it took', () => {
    for (const [frames, ms] of [
      [60, 1000 / 60],
      [10, 100],
    ] as const) {
      const el = area(100_000);
      const frameClock = fakeFrames();
      const scroller = createEdgeScroller(el, frameClock.clock);
      scroller.pointerAt(100 - 8);
      frameClock.run(frames + 1, ms);
      const expected = edgeSpeed(-8);
      expect(100_000 - el.scrollTop).toBeGreaterThan(expected * 0.95);
      expect(100_000 - el.scrollTop).toBeLessThanOrEqual(expected);
      scroller.stop();
      expect(frameClock.pending()).toBe(false);
    }
  });

  it('creeps by whole pixels just inside the edge and stops when the pointer leaves it', () => {
    const el = area(1000);
    const frameClock = fakeFrames();
    const scroller = createEdgeScroller(el, frameClock.clock);
    scroller.pointerAt(100 + EDGE_BAND_PX - 1);
    frameClock.run(61, 1000 / 60);
    expect(1000 - el.scrollTop).toBe(Math.trunc(edgeSpeed(EDGE_BAND_PX - 1)));
    scroller.pointerAt(350);
    frameClock.run(2, 16);
    expect(frameClock.pending()).toBe(false);
  });
});
