// The rendered part of one list of sibling rows. Every row is one row tall (the rows'
// height is measured once from a rendered row) except an open folder, which is as tall
// as the rows shown inside it; the list measures where it starts in the tree area and
// renders the rows in view and those that must stay (the dragged row), with spacers for
// the rest.
import { useContext, useLayoutEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { NoteNode } from '../api/types';
import { explorerStore, type ExplorerState, isOpen, useExplorer } from '../store/explorerStore';
import { childrenOf, subscribeTree, treeStore } from '../store/treeStore';
import { geometry, renderedRanges, type RowRange, spacerHeight } from './rowWindow';
import { type TreeViewport, TreeViewportContext, type ViewportState } from './treeViewport';

/** A row's height until one has been measured (2rem at the default font size). */
const FALLBACK_ROW_PX = 32;

/**
 * The rows shown inside an open folder, below its title: its children, those of its open
 * sub-folders, and a new-item row under any of them.
 */
export function rowsInside(folder: NoteNode, explorer: ExplorerState): number {
  let count = 0;
  const open = [folder];
  for (let f = open.pop(); f; f = open.pop()) {
    const children = childrenOf(f.path);
    count += children.length;
    if (explorer.newItem?.parent === f.path) count += 1;
    for (const child of children) if (child.is_dir && isOpen(explorer, child)) open.push(child);
  }
  return count;
}

/** Per row of the list: the rows shown inside it (0 for a note or a closed folder). */
function insideCounts(nodes: readonly NoteNode[], explorer: ExplorerState): number[] {
  return nodes.map((n) => (n.is_dir && isOpen(explorer, n) ? rowsInside(n, explorer) : 0));
}

function sameNumbers(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function subscribeBoth(listener: () => void): () => void {
  const fromTree = subscribeTree(listener);
  const fromExplorer = explorerStore.subscribe(listener);
  return () => {
    fromTree();
    fromExplorer();
  };
}

// The counts keep their identity while they stay the same, so the list renders again
// only when one of its rows changes its height.
function countsSnapshot(nodes: readonly NoteNode[]): () => readonly number[] {
  let last: { tree: unknown; explorer: ExplorerState; counts: number[] } | null = null;
  return () => {
    const explorer = explorerStore.get();
    if (last && last.tree === treeStore && last.explorer === explorer) return last.counts;
    const counts = insideCounts(nodes, explorer);
    last = { tree: treeStore, explorer, counts: last && sameNumbers(last.counts, counts) ? last.counts : counts };
    return last.counts;
  };
}

function useInsideCounts(nodes: readonly NoteNode[]): readonly number[] {
  const snapshot = useMemo(() => countsSnapshot(nodes), [nodes]);
  return useSyncExternalStore(subscribeBoth, snapshot, snapshot);
}

const unattached: ViewportState = { element: null, scrollTop: 0, height: 0, layout: 0 };
const noViewport = {
  get: () => unattached,
  subscribe: () => () => {},
};

interface Place {
  /** The list's top in the tree area's content, in pixels. */
  top: number;
  /** The gap the list's element puts between its children. */
  gap: number;
  row: number;
}

export interface RowWindow {
  /** For the element that leads the list: where the list starts. */
  anchor: (el: HTMLDivElement | null) => void;
  /** The leading element's height and bottom margin (a negative gap). */
  lead: { height: number; marginBottom: number };
  runs: readonly RowRange[];
  /** The spacer between the end of one run and the start of the next, or after the last. */
  spacer: (start: number, end: number) => number;
  /** Where row `index` starts in the scroll container's content; null until measured. */
  offsetOf: (index: number) => number | null;
  /** The height of one row. */
  rowPx: number;
}

export function useRowWindow(nodes: readonly NoteNode[]): RowWindow {
  const viewport = useContext(TreeViewportContext);
  const counts = useInsideCounts(nodes);
  const dragging = useExplorer((state) => state.dragging);
  const kept = dragging === null ? [] : [nodes.findIndex((n) => n.id === dragging)];
  return useListWindow(viewport, counts, kept, '.file, .foldertitle', nodes);
}

/**
 * The rendered part of any list of rows inside a scroll container (`viewport`): row i is
 * `1 + inside[i]` rows tall, a row as tall as the first element matching `sample` among
 * the list's children; the rows `kept` stay rendered wherever the list scrolls. `changed`
 * is anything whose change may move the list (its rows), so that it measures itself again.
 */
export function useListWindow(
  viewportOrNull: TreeViewport | null,
  inside: readonly number[],
  kept: readonly number[],
  sample: string,
  changed?: unknown,
): RowWindow {
  const viewport = viewportOrNull ?? noViewport;
  const view = useSyncExternalStore(viewport.subscribe, viewport.get, viewport.get);
  const [anchorEl, setAnchorEl] = useState<HTMLDivElement | null>(null);
  const [place, setPlace] = useState<Place | null>(null);

  // After each scroll or layout change and each change of the rows: where the list is.
  useLayoutEffect(() => {
    const el = anchorEl;
    const container = view.element;
    if (!el || !container || view.height === 0) return;
    const top = el.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
    const parent = el.parentElement;
    const gap = parent ? parseFloat(getComputedStyle(parent).rowGap) || 0 : 0;
    const found = parent?.querySelector<HTMLElement>(sample);
    const row = found?.offsetHeight || place?.row || FALLBACK_ROW_PX;
    if (!place || place.top !== top || place.gap !== gap || place.row !== row) {
      // Where the list is shows only once it is laid out; the new place renders the
      // right rows before the paint.
      // eslint-disable-next-line react-hooks/set-state-in-effect -- a layout measurement
      setPlace({ top, gap, row });
    }
  }, [view, inside, changed, anchorEl, place, sample]);

  const row = place?.row ?? FALLBACK_ROW_PX;
  const gap = place?.gap ?? 0;
  const shape = useMemo(
    () => geometry(inside.map((n) => row * (1 + n)), gap),
    [inside, row, gap],
  );
  const seen = place && view.height > 0 ? { top: view.scrollTop - place.top, bottom: view.scrollTop - place.top + view.height } : null;
  const runs = renderedRanges(shape, seen, kept);
  const first = runs[0]?.start ?? inside.length;

  return {
    anchor: setAnchorEl,
    lead: { height: shape.starts[first]!, marginBottom: -gap },
    runs,
    spacer: (start, end) => spacerHeight(shape, start, end),
    offsetOf: (index) => (place ? place.top + shape.starts[index]! : null),
    rowPx: row,
  };
}
