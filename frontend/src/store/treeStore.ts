// The page's copy of the explorer's tree. The record is replaced as a whole on every
// change and never changed in place, so a subscriber compares lists by identity.
import { readTree, reconcileTree } from '../api/commands';
import type { NoteNode } from '../api/types';

export interface TreeState {
  /** The explorer root the tree was read for; null until the first tree is set. */
  rootPath: string | null;
  byId: Map<number, NoteNode>;
  /** Children ids per parent path, in the order of the read; a null parent files under "". */
  childrenByParent: Map<string, number[]>;
  nodesByParent: Map<string, readonly NoteNode[]>;
}

/** Answered for every parent without children; the same object each time. */
export const emptyChildren: readonly NoteNode[] = Object.freeze([]);

function emptyState(): TreeState {
  return { rootPath: null, byId: new Map(), childrenByParent: new Map(), nodesByParent: new Map() };
}

export let treeStore: TreeState = emptyState();
const treeListeners = new Set<() => void>();

// The root the explorer asked for last (set as a load starts), and a number per read of the
// tree, taken when the read is sent. An answer is applied only when it is newer than the
// last one applied and belongs to the root asked for last, so a late answer can neither
// undo a newer read nor land under a root the explorer has left meanwhile.
let requestedRoot: string | null = null;
let readSeq = 0;
let appliedSeq = 0;

async function readAndSet(root: string): Promise<void> {
  const seq = ++readSeq;
  const nodes = await readTree(root);
  if (seq <= appliedSeq || root !== requestedRoot) return;
  appliedSeq = seq;
  setTree(nodes, root);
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
): Pick<TreeState, 'byId' | 'childrenByParent' | 'nodesByParent'> {
  // One pass: the id list and the node list of each parent grow side by side.
  const byId = new Map<number, NoteNode>();
  const paths = new Set<string>();
  const childrenByParent = new Map<string, number[]>();
  const lists = new Map<string, NoteNode[]>();
  for (const node of nodes) {
    byId.set(node.id, node);
    paths.add(node.path);
    const key = node.parent ?? '';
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
  if (!childrenByParent.has(root)) {
    for (const [key, ids] of childrenByParent) {
      if (!paths.has(key)) {
        childrenByParent.set(root, ids);
        nodesByParent.set(root, nodesByParent.get(key)!);
        break;
      }
    }
  }
  return { byId, childrenByParent, nodesByParent };
}

function idsToNodes(ids: readonly number[], byId: Map<number, NoteNode>): NoteNode[] {
  const out: NoteNode[] = [];
  for (const id of ids) {
    const node = byId.get(id);
    if (node) out.push(node);
  }
  return out;
}

export function setTree(nodes: readonly NoteNode[], root: string): void {
  treeStore = { rootPath: root, ...buildTree(nodes, root) };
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
  requestedRoot = root;
  try {
    await reconcileTree(root);
  } catch (err) {
    console.error('reconcileTree failed; showing last-known-good tree', err);
  }
  await readAndSet(root);
}

/** Shows `ids` as the order of `parent`'s children before the back end has answered. */
export function applyReorder(parent: string, ids: readonly number[]): void {
  const state = treeStore;
  const current = state.childrenByParent.get(parent);
  if (!current) return;
  const members = new Set(current);
  const seen = new Set<number>();
  const next: number[] = [];
  for (const id of ids) {
    if (members.has(id) && !seen.has(id)) {
      seen.add(id);
      next.push(id);
    }
  }
  for (const id of current) if (!seen.has(id)) next.push(id);

  const childrenByParent = new Map(state.childrenByParent);
  const nodesByParent = new Map(state.nodesByParent);
  const nodes = idsToNodes(next, state.byId);
  childrenByParent.set(parent, next);
  nodesByParent.set(parent, nodes);
  if (state.rootPath !== null && state.rootPath !== parent) {
    if (state.childrenByParent.get(state.rootPath) === current) {
      childrenByParent.set(state.rootPath, next);
      nodesByParent.set(state.rootPath, nodes);
    }
  }
  treeStore = { ...state, childrenByParent, nodesByParent };
  notifyTree();
}

/** Shows node `id` at the end of `newParent`'s children before the back end has answered. */
export function applyMove(id: number, newParent: string): void {
  const state = treeStore;
  const node = state.byId.get(id);
  if (!node) return;
  const oldKey = node.parent ?? '';
  if (oldKey === newParent) return;

  const childrenByParent = new Map(state.childrenByParent);
  const oldList = state.childrenByParent.get(oldKey);
  const newList = state.childrenByParent.get(newParent);
  const nextOld = oldList ? oldList.filter((x) => x !== id) : undefined;
  const nextNew = newList ? [...newList] : [];
  if (!nextNew.includes(id)) nextNew.push(id);
  if (nextOld) childrenByParent.set(oldKey, nextOld);
  childrenByParent.set(newParent, nextNew);

  const byId = new Map(state.byId);
  byId.set(id, { ...node, parent: newParent });

  const nodesByParent = new Map(state.nodesByParent);
  const oldNodes = nextOld ? idsToNodes(nextOld, byId) : undefined;
  const newNodes = idsToNodes(nextNew, byId);
  if (nextOld && oldNodes) nodesByParent.set(oldKey, oldNodes);
  nodesByParent.set(newParent, newNodes);

  const root = state.rootPath;
  if (root !== null) {
    const rootList = state.childrenByParent.get(root);
    if (root !== oldKey && oldList && rootList === oldList && nextOld && oldNodes) {
      childrenByParent.set(root, nextOld);
      nodesByParent.set(root, oldNodes);
    } else if (root !== newParent && newList && rootList === newList) {
      childrenByParent.set(root, nextNew);
      nodesByParent.set(root, newNodes);
    }
  }
  treeStore = { ...state, byId, childrenByParent, nodesByParent };
  notifyTree();
}

export function childrenOf(parent: string | null | undefined): readonly NoteNode[] {
  if (parent == null) return emptyChildren;
  return treeStore.nodesByParent.get(parent) ?? emptyChildren;
}

export function getNode(id: number): NoteNode | undefined {
  return treeStore.byId.get(id);
}

/** Back to the empty store; for tests. */
export function resetTreeStore(): void {
  treeStore = emptyState();
  requestedRoot = null;
  readSeq = 0;
  appliedSeq = 0;
  treeListeners.clear();
}
