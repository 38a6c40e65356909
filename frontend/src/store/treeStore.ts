// The page's copy of the explorer's tree. The record is replaced as a whole on every
// change, and a list in it is never changed in place, so a subscriber compares lists by
// identity.
//
// A read of the whole tree replaces it; a change the page made through the back end is
// applied from the command's answer (`treeChanged`), so that one change costs what it
// costs however large the tree is. The changes are kept until a read sent after them has
// been applied: a read sent before a change may answer after it without holding it, so
// the kept changes are laid again over every read applied meanwhile.
import { readDirectory, readTree, reconcileTree } from '../api/commands';
import type { NoteNode, SortMode } from '../api/types';
import { normalizePath, parentOf } from '../rules/paths';
import { readTreeColumns, type TreeColumns } from '../api/treeColumns';
import { baseOf, liesBelow } from './treeBase';
import { applyChange, listAt, nodeOf, type TreeChange, type TreeState } from './treeChanges';

export type { TreeChange, TreeState } from './treeChanges';

/** Answered for every parent without children; the same object each time. */
export const emptyChildren: readonly NoteNode[] = Object.freeze([]);

function emptyState(): TreeState {
  return {
    rootPath: null,
    base: null,
    byId: new Map(),
    gone: new Set(),
    childrenByParent: new Map(),
    nodesByParent: new Map(),
    topKey: null,
    order: undefined,
  };
}

export let treeStore: TreeState = emptyState();
const treeListeners = new Set<() => void>();

// The root the explorer asked for last (set as a load starts), and a number per read of the
// tree and per change, taken when the read is sent or the change applied. A read's answer
// is applied only when it is newer than the last read applied and belongs to the root
// asked for last, so a late answer can neither undo a newer read nor land under a root the
// explorer has left meanwhile; the changes newer than the read are laid over it again.
let requestedRoot: string | null = null;
let readSeq = 0;
let appliedSeq = 0;
let changes: { seq: number; change: TreeChange }[] = [];
// The order the back end lists in: the mode last sent.
let listingOrder: SortMode | undefined;

async function readAndSet(root: string): Promise<void> {
  const seq = ++readSeq;
  const order = listingOrder;
  const columns = await readTreeColumns(root);
  if (seq <= appliedSeq || root !== requestedRoot) return;
  appliedSeq = seq;
  changes = changes.filter((c) => c.seq > seq);
  let state = fromColumns(columns, root, order);
  for (const { change } of changes) state = applyChange(state, change);
  treeStore = state;
  notifyTree();
}

export function subscribeTree(listener: () => void): () => void {
  treeListeners.add(listener);
  return () => {
    treeListeners.delete(listener);
  };
}

export function notifyTree(): void {
  for (const listener of [...treeListeners]) listener();
}

export function buildTree(
  nodes: readonly NoteNode[],
  root: string,
): Pick<TreeState, 'byId' | 'childrenByParent' | 'nodesByParent' | 'topKey'> {
  // One pass: the id list and the node list of each parent grow side by side.
  const byId = new Map<number, NoteNode>();
  const paths = new Set<string>();
  const childrenByParent = new Map<string, number[]>();
  const lists = new Map<string, NoteNode[]>();
  for (const node of nodes) {
    byId.set(node.id, node);
    const key = node.parent ?? '';
    if (!liesBelow(node, key)) continue;
    paths.add(node.path);
    const ids = childrenByParent.get(key);
    if (ids) {
      ids.push(node.id);
      lists.get(key)!.push(node);
    } else {
      childrenByParent.set(key, [node.id]);
      lists.set(key, [node]);
    }
  }
  const nodesByParent: Map<string, readonly NoteNode[]> = lists;
  // The top level arrives under the normalised root while the page may hold the root in
  // another form: the one parent that is no node is the root, so file it under both.
  let topKey = childrenByParent.has(root) ? root : normalizePath(root);
  if (!childrenByParent.has(root)) {
    for (const [key, ids] of childrenByParent) {
      if (!paths.has(key)) {
        childrenByParent.set(root, ids);
        nodesByParent.set(root, nodesByParent.get(key)!);
        topKey = key;
        break;
      }
    }
  }
  return { byId, childrenByParent, nodesByParent, topKey };
}

function fromRead(nodes: readonly NoteNode[], root: string, order: SortMode | undefined): TreeState {
  return { rootPath: root, base: null, gone: new Set(), ...buildTree(nodes, root), order };
}

/**
 * A read as columns: nothing is built until it is asked for. The top level carries the
 * root in its normal form, as every listing of the back end does.
 */
export function fromColumns(columns: TreeColumns, root: string, order: SortMode | undefined): TreeState {
  return {
    rootPath: root,
    base: baseOf(columns),
    byId: new Map(),
    gone: new Set(),
    childrenByParent: new Map(),
    nodesByParent: new Map(),
    topKey: normalizePath(root),
    order,
  };
}

export function setTree(nodes: readonly NoteNode[], root: string): void {
  changes = [];
  treeStore = fromRead(nodes, root, listingOrder);
  notifyTree();
}

/** Reads the tree of the current root again; does nothing before the first load. */
export async function refreshTree(): Promise<void> {
  const root = requestedRoot ?? treeStore.rootPath;
  if (root === null) return;
  requestedRoot = root;
  await readAndSet(root);
}

/** Reconciles the index with the disk under `root`, then reads and shows its tree. */
export async function loadRoot(root: string): Promise<void> {
  if (root !== requestedRoot) changes = [];
  requestedRoot = root;
  try {
    await reconcileTree(root);
  } catch (err) {
    console.error('reconcileTree failed; showing last-known-good tree', err);
  }
  await readAndSet(root);
}

/** The back end now lists in `mode`; reads sent from now on come in it. */
export function setListingOrder(mode: SortMode): void {
  listingOrder = mode;
}

/**
 * Applies a change the back end has made, as its command answered it. Nothing happens (and
 * nobody is told) when the tree holds nothing it changes.
 */
export function treeChanged(change: TreeChange): void {
  const next = applyChange(treeStore, change);
  changes.push({ seq: ++readSeq, change });
  if (next === treeStore) return;
  treeStore = next;
  notifyTree();
}

// A listing of part of the tree applies when the explorer still shows the root it was
// asked for under.
async function listPart(read: () => Promise<NoteNode[]>, change: (nodes: NoteNode[]) => TreeChange) {
  const root = requestedRoot ?? treeStore.rootPath;
  const nodes = await read();
  if (root !== (requestedRoot ?? treeStore.rootPath)) return;
  treeChanged(change(nodes));
}

/** Lists one folder's level again (its children, as the index now holds them). */
export function refreshLevel(folder: string): Promise<void> {
  return listPart(
    () => readDirectory(folder),
    (nodes) => ({ kind: 'level', parent: folder, nodes }),
  );
}

/** Lists everything below one folder again. */
export function refreshSubtree(folder: string): Promise<void> {
  return listPart(
    () => readTree(folder),
    (nodes) => ({ kind: 'subtree', root: folder, nodes }),
  );
}

/**
 * Shows an item restored from the trash at `path`: its folder's level listed again, and for
 * a folder what lies below it. A restore into a folder the tree does not hold (made anew
 * for it) reads the whole tree.
 */
export async function showRestored(path: string, isDir: boolean): Promise<void> {
  const at = normalizePath(path);
  const parent = parentOf(at);
  const held = (folder: string) =>
    folder === treeStore.topKey ||
    childrenOf(parentOf(folder)).some((n) => n.is_dir && n.path === folder);
  if (parent === null || !held(parent)) {
    await refreshTree();
    return;
  }
  await refreshLevel(parent);
  if (isDir) await refreshSubtree(at);
}

/** Shows `ids` as the order of `parent`'s children before the back end has answered. */
export function applyReorder(parent: string, ids: readonly number[]): void {
  treeChanged({ kind: 'reorder', parent, ids });
}

/** Shows node `id` at the end of `newParent`'s children before the back end has answered. */
export function applyMove(id: number, newParent: string): void {
  treeChanged({ kind: 'moveInto', id, parent: newParent });
}

export function childrenOf(parent: string | null | undefined): readonly NoteNode[] {
  if (parent == null) return emptyChildren;
  const list = listAt(treeStore, parent);
  return list === undefined || list.length === 0 ? emptyChildren : list;
}

export function getNode(id: number): NoteNode | undefined {
  return nodeOf(treeStore, id);
}

/** Back to the empty store; for tests. */
export function resetTreeStore(): void {
  treeStore = emptyState();
  requestedRoot = null;
  readSeq = 0;
  appliedSeq = 0;
  changes = [];
  listingOrder = undefined;
  treeListeners.clear();
}
