// Changes of the page's tree that follow from a command's answer, so that one change costs
// what it costs and the tree needs no new read: a node placed where the listing would put
// it (created, retitled, restored), an item recoloured, an item moved or a folder renamed
// with everything below it, an item removed with everything below it, one folder's level
// or subtree as the back end listed it. Each takes the state and gives the next one: the
// lists it changes are new, the others keep their identity, and `byId` is changed in
// place (nobody subscribes to it). Applying a change twice gives what applying it once
// gives, so a change can be laid again over a read that may already hold it.
import type { NoteNode, SortMode } from '../api/types';
import { isWithin, normalizePath, parentOf, rebasePath } from '../rules/paths';
import { baseList, baseNode, liesBelow, type TreeBase } from './treeBase';
import { siblingOrder } from './treeOrder';

export interface TreeState {
  /** The explorer root the tree was read for; null until the first tree is set. */
  rootPath: string | null;
  /**
   * The last read as columns, when it came so: the maps below then hold only the lists
   * and nodes built from it so far and what changes have made (see `listAt`, `nodeOf`).
   */
  base: TreeBase | null;
  /** The nodes built or changed, by id. Changed in place (nobody subscribes to it). */
  byId: Map<number, NoteNode>;
  /** Ids gone since the read (with a base). Changed in place, like `byId`. */
  gone: Set<number>;
  /** Children ids per parent path, in the listing's order; a null parent files under "". */
  childrenByParent: Map<string, number[]>;
  nodesByParent: Map<string, readonly NoteNode[]>;
  /** The parent of the top-level nodes as they carry it (the root, normalised). */
  topKey: string | null;
  /** The sort mode the lists are in; the back end lists alphabetically until it is sent. */
  order: SortMode | undefined;
}

export type TreeChange =
  /** A node as the back end now holds it (created, retitled, restored); a folder keeps its path. */
  | { kind: 'place'; node: NoteNode }
  /** The item at `path` now has that colour. */
  | { kind: 'accent'; path: string; color: string }
  /**
   * The item (found by `id` when given, else at `from`) now lives at `to`, everything
   * below it too; a move clears its manual position, a folder rename names it anew.
   */
  | { kind: 'move'; from: string; to: string; rename: boolean; id?: number }
  /** The item at `path` and everything below it are gone. */
  | { kind: 'remove'; path: string }
  /** The children of `parent` as the back end listed them. */
  | { kind: 'level'; parent: string; nodes: readonly NoteNode[] }
  /** Everything below `root` as the back end listed it. */
  | { kind: 'subtree'; root: string; nodes: readonly NoteNode[] }
  /**
   * `parent`'s children in the order `ids` gives (its other children after them, as they
   * were), with the manual positions the back end gives a reorder: each listed child its
   * index in `ids`. Shown before the back end has answered.
   */
  | { kind: 'reorder'; parent: string; ids: readonly number[] }
  /**
   * Node `id` last among `parent`'s children, before the back end has answered a move;
   * its path and what lies below it follow with the move's answer.
   */
  | { kind: 'moveInto'; id: number; parent: string };

const keyOf = (node: NoteNode) => node.parent ?? '';

/** The root as the page holds it, when it differs from `key`, the top level's key. */
function aliasOf(state: TreeState, key: string): string | null {
  const { rootPath, topKey } = state;
  return rootPath !== null && topKey !== null && rootPath !== topKey && key === topKey ? rootPath : null;
}

/** The children of `key`: kept in the maps, else built from the base. */
export function listAt(
  state: TreeState,
  key: string,
  maps: Pick<TreeState, 'byId' | 'gone' | 'childrenByParent' | 'nodesByParent'> = state,
): readonly NoteNode[] | undefined {
  const kept = maps.nodesByParent.get(key);
  if (kept !== undefined || state.base === null) return kept;
  const top = state.rootPath !== null && key === state.rootPath ? state.topKey : key;
  if (top === null) return undefined;
  return baseList(state.base, maps, top, top === key ? aliasOf(state, top) : key);
}

/** The node of `id`: built or changed, else from the base. */
export function nodeOf(state: TreeState, id: number): NoteNode | undefined {
  return state.byId.get(id) ?? (state.base === null ? undefined : baseNode(state.base, state, id));
}

/** Copies of the two list maps, with every change of a list made in both. */
class Draft {
  readonly childrenByParent: Map<string, number[]>;
  readonly nodesByParent: Map<string, readonly NoteNode[]>;

  constructor(readonly state: TreeState) {
    this.childrenByParent = new Map(state.childrenByParent);
    this.nodesByParent = new Map(state.nodesByParent);
  }

  get byId() {
    return this.state.byId;
  }

  get gone() {
    return this.state.gone;
  }

  list(key: string): readonly NoteNode[] {
    return listAt(this.state, key, this) ?? [];
  }

  node(id: number): NoteNode | undefined {
    return this.byId.get(id) ?? (this.state.base === null ? undefined : baseNode(this.state.base, this, id));
  }

  /** Keeps the node as the tree now has it. */
  keep(node: NoteNode): void {
    this.byId.set(node.id, node);
    this.gone.delete(node.id);
  }

  /** Drops the list of `key`; with a base the key keeps an empty list, hiding the base's. */
  dropKey(key: string): void {
    if (this.state.base === null) {
      this.childrenByParent.delete(key);
      this.nodesByParent.delete(key);
    } else {
      this.childrenByParent.set(key, []);
      this.nodesByParent.set(key, []);
    }
  }

  /** The top level is filed under the root as the page holds it as well. */
  setList(key: string, nodes: readonly NoteNode[]): void {
    const { rootPath, topKey } = this.state;
    const top = rootPath !== null && topKey !== null && rootPath !== topKey && (key === topKey || key === rootPath);
    const keys = top ? [topKey, rootPath] : [key];
    for (const k of keys) {
      if (nodes.length === 0) {
        this.dropKey(k);
      } else {
        this.childrenByParent.set(k, nodes.map((n) => n.id));
        this.nodesByParent.set(k, nodes);
      }
    }
  }

  /** Forgets the node and everything below it. */
  forget(node: NoteNode): void {
    const below = [node];
    for (let n = below.pop(); n; n = below.pop()) {
      this.byId.delete(n.id);
      if (this.state.base !== null) this.gone.add(n.id);
      if (!n.is_dir) continue;
      below.push(...this.list(n.path));
      this.dropKey(n.path);
    }
  }

  /** Takes the node out of the list it is in. */
  unlist(node: NoteNode): void {
    const key = keyOf(node);
    const list = this.list(key);
    if (list.some((n) => n.id === node.id)) this.setList(key, list.filter((n) => n.id !== node.id));
  }

  /** Puts the node into its parent's list where the order puts it. */
  insert(node: NoteNode): void {
    const key = keyOf(node);
    const list = this.list(key).filter((n) => n.id !== node.id && n.path !== node.path);
    const order = siblingOrder(this.state.order, key === this.state.topKey);
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (order(list[mid]!, node) < 0) lo = mid + 1;
      else hi = mid;
    }
    this.setList(key, [...list.slice(0, lo), node, ...list.slice(lo)]);
    this.keep(node);
  }

  done(): TreeState {
    return { ...this.state, childrenByParent: this.childrenByParent, nodesByParent: this.nodesByParent };
  }
}

function nodeAt(state: TreeState, path: string): NoteNode | undefined {
  return listAt(state, parentOf(path) ?? '')?.find((n) => n.path === path);
}

function place(state: TreeState, node: NoteNode): TreeState {
  const draft = new Draft(state);
  const held = draft.node(node.id);
  if (held) draft.unlist(held);
  const atPath = nodeAt(state, node.path);
  if (atPath && atPath.id !== node.id) draft.forget(atPath);
  draft.insert(node);
  return draft.done();
}

function accent(state: TreeState, path: string, color: string): TreeState {
  const held = nodeAt(state, path);
  if (!held || held.accent_color === color) return state;
  const draft = new Draft(state);
  draft.unlist(held);
  draft.insert({ ...held, accent_color: color });
  return draft.done();
}

function move(state: TreeState, from: string, to: string, rename: boolean, id?: number): TreeState {
  const item = (id === undefined ? undefined : nodeOf(state, id)) ?? nodeAt(state, from);
  if (!item || item.path !== from || from === to) return state;
  const draft = new Draft(state);
  // Everything below the item: new paths and parents, the same places in their lists.
  const folders = [from];
  for (let f = folders.pop(); f !== undefined; f = folders.pop()) {
    const list = draft.list(f);
    if (list.length === 0) continue;
    const moved = list.map((n) => ({ ...n, path: rebasePath(n.path, from, to), parent: rebasePath(f, from, to) }));
    draft.dropKey(f);
    draft.setList(rebasePath(f, from, to), moved);
    for (const n of moved) draft.keep(n);
    for (const n of list) if (n.is_dir) folders.push(n.path);
  }
  // The item itself: out of the list it is in, into its new one where the order puts it.
  const name = to.slice(to.lastIndexOf('/') + 1);
  draft.unlist(item);
  draft.insert(
    rename
      ? { ...item, path: to, parent: parentOf(to), title: name, display_title: name }
      : { ...item, path: to, parent: parentOf(to), sort_index: null },
  );
  return draft.done();
}

function remove(state: TreeState, path: string): TreeState {
  const item = nodeAt(state, path);
  if (!item) return state;
  const draft = new Draft(state);
  draft.unlist(item);
  draft.forget(item);
  return draft.done();
}

function sameNode(a: NoteNode, b: NoteNode | undefined): boolean {
  return !!b && (Object.keys(a) as (keyof NoteNode)[]).every((k) => Object.is(a[k], b[k]));
}

function level(state: TreeState, parent: string, nodes: readonly NoteNode[]): TreeState {
  const key = normalizePath(parent);
  const draft = new Draft(state);
  const listed = new Set(nodes.map((n) => n.id));
  for (const old of draft.list(key)) if (!listed.has(old.id)) draft.forget(old);
  // A node the page holds unchanged keeps its object, and so its row.
  const list = nodes.filter((n) => liesBelow(n, key)).map((n) => {
    const held = draft.node(n.id);
    return sameNode(n, held) ? held! : n;
  });
  for (const n of list) draft.keep(n);
  draft.setList(key, [...list].sort(siblingOrder(state.order, key === state.topKey)));
  return draft.done();
}

function subtree(state: TreeState, root: string, nodes: readonly NoteNode[]): TreeState {
  const top = normalizePath(root);
  const draft = new Draft(state);
  for (const child of draft.list(top)) draft.forget(child);
  const lists = new Map<string, NoteNode[]>();
  for (const n of nodes) {
    if (n.path === top || !isWithin(n.path, top) || !liesBelow(n, keyOf(n))) continue;
    draft.keep(n);
    const list = lists.get(keyOf(n));
    if (list) list.push(n);
    else lists.set(keyOf(n), [n]);
  }
  draft.setList(top, []);
  for (const [key, list] of lists) draft.setList(key, list);
  return draft.done();
}

function reorder(state: TreeState, parent: string, ids: readonly number[]): TreeState {
  const current = listAt(state, parent);
  if (!current || current.length === 0) return state;
  const members = new Map(current.map((n) => [n.id, n]));
  const position = new Map<number, number>();
  ids.forEach((id, i) => {
    if (members.has(id)) position.set(id, i);
  });
  const positioned = (n: NoteNode): NoteNode => {
    const at = position.get(n.id);
    return at === undefined || n.sort_index === at ? n : { ...n, sort_index: at };
  };
  const next: NoteNode[] = [];
  const seen = new Set<number>();
  for (const id of ids) {
    const n = members.get(id);
    if (n && !seen.has(id)) {
      seen.add(id);
      next.push(positioned(n));
    }
  }
  for (const n of current) if (!seen.has(n.id)) next.push(n);
  const draft = new Draft(state);
  draft.setList(parent, next);
  for (const n of next) draft.keep(n);
  return draft.done();
}

function moveInto(state: TreeState, id: number, parent: string): TreeState {
  const node = nodeOf(state, id);
  if (!node || keyOf(node) === parent) return state;
  const draft = new Draft(state);
  draft.unlist(node);
  const moved = { ...node, parent };
  draft.setList(parent, [...draft.list(parent).filter((n) => n.id !== id), moved]);
  draft.keep(moved);
  return draft.done();
}

export function applyChange(state: TreeState, change: TreeChange): TreeState {
  switch (change.kind) {
    case 'place':
      return place(state, change.node);
    case 'accent':
      return accent(state, normalizePath(change.path), change.color);
    case 'move':
      return move(state, normalizePath(change.from), normalizePath(change.to), change.rename, change.id);
    case 'remove':
      return remove(state, normalizePath(change.path));
    case 'level':
      return level(state, change.parent, change.nodes);
    case 'subtree':
      return subtree(state, change.root, change.nodes);
    case 'reorder':
      return reorder(state, change.parent, change.ids);
    case 'moveInto':
      return moveInto(state, change.id, change.parent);
  }
}
