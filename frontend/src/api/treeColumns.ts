// A read of the tree as columns: row r is the r-th node of `read_tree`'s listing. The
// numbers travel as typed arrays and the strings as one text with offsets, so a read
// can cross from a worker to the page without a copy, and the page builds a node only
// for a row it shows. The record itself is the one the shell's compact form decodes
// into (platform/treeColumnsForm.ts).
import { invokeColumns } from '../platform/treeReader';
import type { TreeColumns } from '../platform/treeColumnsForm';
import { readTree } from './commands';
import type { NoteNode } from './types';

export type { TreeColumns } from '../platform/treeColumnsForm';

/**
 * `read_tree` of `root` as columns: the shell's compact form, fetched and decoded off the
 * main thread, or, where there is no such form or no worker to decode it (an older
 * shell, the tests' fake bridge), the JSON listing turned into columns here. Rejects with
 * the back end's error text as `readTree` does.
 */
export async function readTreeColumns(root: string): Promise<TreeColumns> {
  const answer = await invokeColumns('read_tree', { root });
  if (answer === null) return columnsOf(await readTree(root));
  return answer.form === 'columns' ? answer.columns : columnsOf(answer.value as NoteNode[]);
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
