// The last read of the tree as columns, under the maps of the tree store: a parent's list
// of nodes is built from the columns the first time it is asked for and then kept in the
// maps, so a read of 100,000 rows costs the page only the folders it shows. What a change
// has touched lives in the maps; the columns are never changed.
import { nodeAt, type TreeColumns } from '../api/treeColumns';
import type { NoteNode } from '../api/types';

export interface TreeBase {
  columns: TreeColumns;
  /** Parent key → its group in the columns. */
  groups: Map<string, number>;
  /** Id → row, made on first use. */
  rows: Map<number, number> | null;
}

export function baseOf(columns: TreeColumns): TreeBase {
  const groups = new Map<string, number>();
  columns.parentKeys.forEach((key, i) => groups.set(key, i));
  return { columns, groups, rows: null };
}

/** The maps a list is kept in once built, and the nodes built so far. */
export interface TreeMaps {
  byId: Map<number, NoteNode>;
  /** Ids whose rows are gone from the tree since the read. */
  gone: Set<number>;
  childrenByParent: Map<string, number[]>;
  nodesByParent: Map<string, readonly NoteNode[]>;
}

/**
 * Whether a row the back end filed under `key` lies below that folder. A damaged or
 * hand-edited index can give a folder one of its own sub-folders as parent; such a row
 * is left out of its list (and logged), so every list holds only paths longer than its
 * folder's and no chain of folders can lead back to where it began.
 */
export function liesBelow(node: NoteNode, key: string): boolean {
  if (key === '') return true;
  const { path } = node;
  const below =
    path.length > key.length &&
    path.startsWith(key) &&
    (key.endsWith('/') || path[key.length] === '/' || path[key.length] === '\\');
  if (!below) {
    console.error(`[tree] index row ${node.id} (${path}) names ${key} as its parent but does not lie below it; not listed`);
  }
  return below;
}

function node(base: TreeBase, maps: TreeMaps, row: number): NoteNode {
  const id = base.columns.id[row]!;
  const built = maps.byId.get(id);
  if (built) return built;
  const made = nodeAt(base.columns, row);
  maps.byId.set(id, made);
  return made;
}

/**
 * The list of `key` from the columns, built now and kept in the maps (under `alias` too,
 * the root as the page holds it); undefined when the read had no children there.
 */
export function baseList(base: TreeBase, maps: TreeMaps, key: string, alias: string | null): readonly NoteNode[] | undefined {
  const group = base.groups.get(key);
  if (group === undefined) return undefined;
  const { parentStart, parentRows } = base.columns;
  const list: NoteNode[] = [];
  for (let i = parentStart[group]!; i < parentStart[group + 1]!; i++) {
    const row = parentRows[i]!;
    if (maps.gone.has(base.columns.id[row]!)) continue;
    const made = node(base, maps, row);
    if (liesBelow(made, key)) list.push(made);
  }
  const ids = list.map((n) => n.id);
  for (const k of alias === null ? [key] : [key, alias]) {
    maps.nodesByParent.set(k, list);
    maps.childrenByParent.set(k, ids);
  }
  return list;
}

/** The node of `id` from the columns; undefined when the read had no such row or it is gone. */
export function baseNode(base: TreeBase, maps: TreeMaps, id: number): NoteNode | undefined {
  if (maps.gone.has(id)) return undefined;
  if (base.rows === null) {
    base.rows = new Map();
    for (let r = 0; r < base.columns.count; r++) base.rows.set(base.columns.id[r]!, r);
  }
  const row = base.rows.get(id);
  return row === undefined ? undefined : node(base, maps, row);
}
