import { describe, expect, it } from 'vitest';
import { geometry, INITIAL_ROWS, OVERSCAN_PX, renderedRanges, scrollToShow, spacerHeight } from './rowWindow';

const rows = (n: number, h = 32) => Array.from({ length: n }, () => h);

describe('renderedRanges', () => {
  const g = geometry(rows(1_000), 2);
  const rowStep = 34;

  it.each<[string, { top: number; bottom: number } | null, number[], [number, number][]]>([
    ['no view known yet', null, [], [[0, INITIAL_ROWS]]],
    ['the top of the list', { top: 0, bottom: 340 }, [], [[0, Math.ceil((340 + OVERSCAN_PX) / rowStep)]]],
    // 320 px above 17,000: row 490 ends at 16,692.
    ['the middle', { top: 500 * rowStep, bottom: 500 * rowStep + 340 }, [], [[490, 520]]],
    ['past the end', { top: 40_000, bottom: 40_340 }, [], []],
    ['a kept row far above', { top: 500 * rowStep, bottom: 500 * rowStep + 34 }, [3], [[3, 4], [490, 511]]],
    ['a kept row inside the view', { top: 0, bottom: 34 }, [2], [[0, 11]]],
    ['a kept row that is not in the list', { top: 0, bottom: 34 }, [-1, 5_000], [[0, 11]]],
  ])('%s', (_label, view, kept, expected) => {
    expect(renderedRanges(g, view, kept).map((r) => [r.start, r.end])).toEqual(expected);
  });

  it('an open folder is one row as tall as its contents', () => {
    const tall = geometry([32, 32 * 500, 32], 0);
    expect(renderedRanges(tall, { top: 8_000, bottom: 8_300 })).toEqual([{ start: 1, end: 2 }]);
  });
});

describe('spacers', () => {
  it('stand in for their rows and the gaps between them', () => {
    const g = geometry([32, 32, 64, 32], 2);
    // Rows 1 and 2 with the gap between them; the list's own gaps sit around the spacer.
    expect(spacerHeight(g, 1, 3)).toBe(32 + 2 + 64);
    expect(spacerHeight(g, 3, 4)).toBe(32);
    expect(g.starts[4]! - g.gap).toBe(32 + 32 + 64 + 32 + 3 * 2);
  });
});

describe('scrollToShow', () => {
  // A view 400 px tall; a row 32 px tall.
  it.each([
    ['already whole', 1000, 1100, 1000],
    ['above the view', 1000, 500, 500],
    ['below the view', 1000, 2000, 2000 + 32 - 400],
    ['half under the lower edge', 1000, 1390, 1390 + 32 - 400],
    ['half over the upper edge', 1000, 990, 990],
  ])('%s', (_, scrollTop, top, expected) => {
    expect(scrollToShow(scrollTop, 400, top, 32)).toBe(expected);
  });

  it('a box taller than the view shows its top', () => {
    expect(scrollToShow(0, 400, 1000, 900)).toBe(1000);
  });
});
