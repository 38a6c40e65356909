// Which rows of a list of siblings are rendered: those in view, a few more on each side,
// and any that must stay (the row being dragged). The rows left out are stood in for by
// spacers of their height, so the list takes the room it would take with every row
// rendered and the scroll bar tells the truth. Plain arithmetic over row heights; the
// list component measures where it is and how much of the tree area shows.

/** Rendered rows beyond each edge of the view. */
export const OVERSCAN_PX = 320;
/** Rows rendered before the list knows where it is. */
export const INITIAL_ROWS = 60;

/** Where each row starts and how tall the list is, with `gap` between rows. */
export interface ListGeometry {
  /** `starts[i]`: the row's top below the list's top; `starts[n]`: the list's height plus a gap. */
  starts: Float64Array;
  gap: number;
}

export function geometry(heights: ArrayLike<number>, gap: number): ListGeometry {
  const starts = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) starts[i + 1] = starts[i]! + heights[i]! + gap;
  return { starts, gap };
}

/** The first row whose bottom lies below `y` (list coordinates); n when none. */
function firstEndingBelow(g: ListGeometry, y: number): number {
  const { starts } = g;
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid + 1]! - g.gap > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** A run of rendered rows, from `start` up to but not including `end`. */
export interface RowRange {
  start: number;
  end: number;
}

/**
 * The rows to render: those that meet the view (`top` to `bottom`, list coordinates)
 * widened by the overscan, plus the rows `kept`, as sorted runs that do not touch. With
 * no view known, the first `INITIAL_ROWS`.
 */
export function renderedRanges(
  g: ListGeometry,
  view: { top: number; bottom: number } | null,
  kept: readonly number[] = [],
): RowRange[] {
  const n = g.starts.length - 1;
  const runs: RowRange[] = [];
  if (view === null) {
    runs.push({ start: 0, end: Math.min(n, INITIAL_ROWS) });
  } else {
    const start = firstEndingBelow(g, view.top - OVERSCAN_PX);
    let end = start;
    while (end < n && g.starts[end]! < view.bottom + OVERSCAN_PX) end++;
    runs.push({ start, end });
  }
  for (const i of kept) if (i >= 0 && i < n) runs.push({ start: i, end: i + 1 });
  runs.sort((a, b) => a.start - b.start);
  const merged: RowRange[] = [];
  for (const run of runs) {
    if (run.end <= run.start) continue;
    const last = merged.at(-1);
    if (last && run.start <= last.end) last.end = Math.max(last.end, run.end);
    else merged.push({ ...run });
  }
  return merged;
}

/**
 * The height of a spacer that stands in for rows `start` to `end` (not including `end`):
 * their rows and the gaps between them. The list's own gaps before and after the spacer
 * stand in for the gaps around those rows.
 */
export function spacerHeight(g: ListGeometry, start: number, end: number): number {
  return g.starts[end]! - g.starts[start]! - g.gap;
}

/** Whether two lists of runs are the same. */
export function sameRanges(a: readonly RowRange[], b: readonly RowRange[]): boolean {
  return a.length === b.length && a.every((r, i) => r.start === b[i]!.start && r.end === b[i]!.end);
}

/**
 * The scroll position of a view `height` tall, now at `scrollTop`, that shows the box from
 * `top` to `top + size` (content coordinates) whole: unchanged when it does already, else
 * moved as little as takes (a box taller than the view shows its top).
 */
export function scrollToShow(scrollTop: number, height: number, top: number, size: number): number {
  if (top < scrollTop) return top;
  if (top + size > scrollTop + height) return Math.min(top, top + size - height);
  return scrollTop;
}
