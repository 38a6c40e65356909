// A read of the tree as columns: row r is the r-th node of `read_tree`'s listing. The
// numbers travel as typed arrays and the strings as UTF-8 with byte ranges, so a read
// can cross from a worker to the page without a copy, and the page builds a node (and
// decodes its strings) only for a row it shows. The record itself is the one the shell's compact form decodes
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

const encoder = new TextEncoder();
// Kept as they are: a byte order mark that begins a string is part of it.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

/** The columns of a listing of nodes, every string whole. */
export function columnsOf(nodes: readonly NoteNode[]): TreeColumns {
  const count = nodes.length;
  const strings: string[] = [];
  const ranges: { into: Int32Array; row: number }[] = [];
  const put = (value: string | null, into: Int32Array, row: number) => {
    if (value === null) {
      into[2 * row] = -1;
      into[2 * row + 1] = -1;
      return;
    }
    strings.push(value);
    ranges.push({ into, row });
  };
  const columns: TreeColumns = {
    count,
    id: new Float64Array(count),
    isDir: new Uint8Array(count),
    modifiedAt: new Float64Array(count),
    createdAt: new Float64Array(count),
    sortIndex: new Float64Array(count),
    bytes: new Uint8Array(0),
    path: new Int32Array(2 * count),
    name: new Int32Array(2 * count).fill(-1),
    title: new Int32Array(2 * count),
    displayTitle: new Int32Array(2 * count),
    accent: new Int32Array(2 * count),
    parentKeys: [],
    parentStart: new Int32Array(0),
    parentRows: new Int32Array(count),
    parentOf: new Int32Array(count),
    nullParent: new Uint8Array(count),
  };
  const groups = new Map<string, number[]>();
  nodes.forEach((n, r) => {
    columns.id[r] = n.id;
    columns.isDir[r] = n.is_dir ? 1 : 0;
    columns.modifiedAt[r] = n.modified_at;
    columns.createdAt[r] = n.created_at;
    columns.sortIndex[r] = n.sort_index ?? NaN;
    columns.nullParent[r] = n.parent === null ? 1 : 0;
    put(n.path, columns.path, r);
    put(n.title, columns.title, r);
    put(n.display_title, columns.displayTitle, r);
    put(n.accent_color, columns.accent, r);
    const key = n.parent ?? '';
    const rows = groups.get(key);
    if (rows) rows.push(r);
    else groups.set(key, [r]);
  });
  // The strings' UTF-8, one after another, and where each begins.
  const encoded = strings.map((text) => encoder.encode(text));
  columns.bytes = new Uint8Array(encoded.reduce((n, b) => n + b.byteLength, 0));
  let at = 0;
  encoded.forEach((b, i) => {
    const { into, row } = ranges[i]!;
    columns.bytes.set(b, at);
    into[2 * row] = at;
    into[2 * row + 1] = at += b.byteLength;
  });
  columns.parentKeys = [...groups.keys()];
  columns.parentStart = new Int32Array(groups.size + 1);
  let k = 0;
  let filled = 0;
  for (const rows of groups.values()) {
    columns.parentStart[k] = filled;
    for (const r of rows) {
      columns.parentRows[filled++] = r;
      columns.parentOf[r] = k;
    }
    k++;
  }
  columns.parentStart[k] = filled;
  return columns;
}

function textAt(columns: TreeColumns, field: Int32Array, row: number): string | null {
  const start = field[2 * row]!;
  return start < 0 ? null : decoder.decode(columns.bytes.subarray(start, field[2 * row + 1]));
}

/** The node of row `row`, its strings decoded now. */
export function nodeAt(columns: TreeColumns, row: number): NoteNode {
  const key = columns.parentKeys[columns.parentOf[row]!]!;
  const title = textAt(columns, columns.title, row) ?? '';
  const sortIndex = columns.sortIndex[row]!;
  return {
    id: columns.id[row]!,
    path: textAt(columns, columns.path, row) ?? `${key}/${textAt(columns, columns.name, row) ?? ''}`,
    title,
    is_dir: columns.isDir[row] === 1,
    parent: columns.nullParent[row] === 1 ? null : key,
    accent_color: textAt(columns, columns.accent, row),
    display_title: columns.displayTitle[2 * row] === -2 ? title : textAt(columns, columns.displayTitle, row),
    modified_at: columns.modifiedAt[row]!,
    created_at: columns.createdAt[row]!,
    sort_index: Number.isNaN(sortIndex) ? null : sortIndex,
  };
}

/** Every node of the listing, in its order: the inverse of `columnsOf`. */
export function nodesOf(columns: TreeColumns): NoteNode[] {
  return Array.from({ length: columns.count }, (_, r) => nodeAt(columns, r));
}
