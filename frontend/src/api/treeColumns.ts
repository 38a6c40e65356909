// A read of the tree as columns: row r is the r-th node of `read_tree`'s listing. The
// numbers travel as typed arrays and the strings as one text with offsets, so a read
// can cross from a worker to the page without a copy, and the page builds a node only
// for a row it shows.
import type { NoteNode } from './types';

export interface TreeColumns {
  count: number;
  /** Every string of the rows, one after another; the offset pairs below index into it. */
  text: string;
  id: Float64Array;
  /** 1 for a folder. */
  isDir: Uint8Array;
  modifiedAt: Float64Array;
  createdAt: Float64Array;
  /** NaN for null. */
  sortIndex: Float64Array;
  /** Two per row, start and end in `text`; the nullable ones start at -1 for null. */
  path: Int32Array;
  title: Int32Array;
  displayTitle: Int32Array;
  accent: Int32Array;
  parent: Int32Array;
  /** The parents in the order they first occur (a null parent as ""), each with its rows. */
  parentKeys: string[];
  /** `parentKeys.length + 1` offsets into `parentRows`. */
  parentStart: Int32Array;
  parentRows: Int32Array;
}

/** The columns of a listing of nodes. */
export function columnsOf(nodes: readonly NoteNode[]): TreeColumns {
  const count = nodes.length;
  const parts: string[] = [];
  let at = 0;
  const put = (value: string | null, into: Int32Array, row: number) => {
    if (value === null) {
      into[2 * row] = -1;
      into[2 * row + 1] = -1;
      return;
    }
    parts.push(value);
    into[2 * row] = at;
    at += value.length;
    into[2 * row + 1] = at;
  };
  const columns: TreeColumns = {
    count,
    text: '',
    id: new Float64Array(count),
    isDir: new Uint8Array(count),
    modifiedAt: new Float64Array(count),
    createdAt: new Float64Array(count),
    sortIndex: new Float64Array(count),
    path: new Int32Array(2 * count),
    title: new Int32Array(2 * count),
    displayTitle: new Int32Array(2 * count),
    accent: new Int32Array(2 * count),
    parent: new Int32Array(2 * count),
    parentKeys: [],
    parentStart: new Int32Array(0),
    parentRows: new Int32Array(count),
  };
  const groups = new Map<string, number[]>();
  nodes.forEach((n, r) => {
    columns.id[r] = n.id;
    columns.isDir[r] = n.is_dir ? 1 : 0;
    columns.modifiedAt[r] = n.modified_at;
    columns.createdAt[r] = n.created_at;
    columns.sortIndex[r] = n.sort_index ?? NaN;
    put(n.path, columns.path, r);
    put(n.title, columns.title, r);
    put(n.display_title, columns.displayTitle, r);
    put(n.accent_color, columns.accent, r);
    put(n.parent, columns.parent, r);
    const key = n.parent ?? '';
    const rows = groups.get(key);
    if (rows) rows.push(r);
    else groups.set(key, [r]);
  });
  columns.text = parts.join('');
  columns.parentKeys = [...groups.keys()];
  columns.parentStart = new Int32Array(groups.size + 1);
  let k = 0;
  let filled = 0;
  for (const rows of groups.values()) {
    columns.parentStart[k++] = filled;
    for (const r of rows) columns.parentRows[filled++] = r;
  }
  columns.parentStart[k] = filled;
  return columns;
}

function textAt(columns: TreeColumns, field: Int32Array, row: number): string | null {
  const start = field[2 * row]!;
  return start < 0 ? null : columns.text.slice(start, field[2 * row + 1]);
}

/** The node of row `row`. */
export function nodeAt(columns: TreeColumns, row: number): NoteNode {
  const sortIndex = columns.sortIndex[row]!;
  return {
    id: columns.id[row]!,
    path: textAt(columns, columns.path, row) ?? '',
    title: textAt(columns, columns.title, row) ?? '',
    is_dir: columns.isDir[row] === 1,
    parent: textAt(columns, columns.parent, row),
    accent_color: textAt(columns, columns.accent, row),
    display_title: textAt(columns, columns.displayTitle, row),
    modified_at: columns.modifiedAt[row]!,
    created_at: columns.createdAt[row]!,
    sort_index: Number.isNaN(sortIndex) ? null : sortIndex,
  };
}

/** Every node of the listing, in its order: the inverse of `columnsOf`. */
export function nodesOf(columns: TreeColumns): NoteNode[] {
  return Array.from({ length: columns.count }, (_, r) => nodeAt(columns, r));
}
