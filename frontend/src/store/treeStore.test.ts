import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode } from '../api/types';
import { installFakeBridge, removeBridge, type FakeBridge } from '../test/fakeBridge';
import {
  applyMove,
  applyReorder,
  buildTree,
  childrenOf,
  emptyChildren,
  loadRoot,
  refreshTree,
  refreshLevel,
  refreshSubtree,
  resetTreeStore,
  setListingOrder,
  setTree,
  showRestored,
  subscribeTree,
  treeChanged,
  treeStore,
} from './treeStore';

let nextId = 1;
function node(path: string, isDir = false): NoteNode {
  const cut = path.lastIndexOf('/');
  return {
    id: nextId++,
    path,
    title: path.slice(cut + 1).replace(/\.penm$/, ''),
    is_dir: isDir,
    parent: cut > 0 ? path.slice(0, cut) : null,
    accent_color: null,
    display_title: null,
    modified_at: 0,
    created_at: 0,
    sort_index: null,
  };
}

const ROOT = '/d/data';
const ROOT_WIN = '\\d\\data';
const ids = (list: readonly NoteNode[]) => list.map((n) => n.id);

describe('buildTree', () => {
  it('files the top level under the root in either form, and null parents under ""', () => {
    const f = node(`${ROOT}/F`, true);
    const a = node(`${ROOT}/a.penm`);
    const inner = node(`${ROOT}/F/b.penm`);
    const loose = { ...node('x.penm'), parent: null };
    for (const root of [ROOT, ROOT_WIN]) {
      const built = buildTree([f, a, inner, loose], root);
      expect(ids(built.nodesByParent.get(root)!)).toEqual([f.id, a.id]);
      expect(ids(built.nodesByParent.get(`${ROOT}/F`)!)).toEqual([inner.id]);
      expect(ids(built.nodesByParent.get('')!)).toEqual([loose.id]);
    }
    const win = buildTree([f, a], ROOT_WIN);
    expect(win.childrenByParent.get(ROOT_WIN)).toBe(win.childrenByParent.get(ROOT));
  });

  it('an empty list gives empty maps and the one empty list', () => {
    resetTreeStore();
    setTree([], ROOT);
    expect(treeStore.byId.size).toBe(0);
    expect(childrenOf(ROOT)).toBe(emptyChildren);
    expect(childrenOf(ROOT)).toBe(childrenOf(null));
  });
});

describe('optimistic changes', () => {
  const f = node(`${ROOT}/F`, true);
  const g = node(`${ROOT}/G`, true);
  const n = [1, 2, 3, 4].map((i) => node(`${ROOT}/n${i}.penm`));
  const inF = node(`${ROOT}/F/x.penm`);
  let notified = 0;

  beforeEach(() => {
    resetTreeStore();
    setTree([f, g, ...n, inF], ROOT_WIN);
    notified = 0;
    subscribeTree(() => notified++);
  });

  it('reorders the top level under both forms of the root; unknown ids dropped, missing ones last', () => {
    applyReorder(ROOT, [n[2]!.id, inF.id, n[0]!.id]);
    const expected = [n[2]!.id, n[0]!.id, f.id, g.id, n[1]!.id, n[3]!.id];
    expect(ids(childrenOf(ROOT))).toEqual(expected);
    expect(ids(childrenOf(ROOT_WIN))).toEqual(expected);
    expect(notified).toBe(1);
  });

  it('a reorder of an unknown parent changes nothing and notifies nobody', () => {
    const before = treeStore;
    applyReorder('/elsewhere', [1]);
    expect(treeStore).toBe(before);
    expect(notified).toBe(0);
  });

  it('moves a top-level note into a folder, appended last, gone from the root in both forms', () => {
    const topBefore = childrenOf(ROOT_WIN);
    applyMove(n[0]!.id, `${ROOT}/F`);
    expect(ids(childrenOf(`${ROOT}/F`))).toEqual([inF.id, n[0]!.id]);
    expect(ids(childrenOf(ROOT_WIN))).not.toContain(n[0]!.id);
    expect(childrenOf(ROOT_WIN)).toBe(childrenOf(ROOT));
    expect(childrenOf(ROOT_WIN)).not.toBe(topBefore);
    expect(childrenOf(`${ROOT}/G`)).toBe(emptyChildren);
  });

  it('moves a note to the top level, shown under the root as the page holds it', () => {
    applyMove(inF.id, ROOT);
    expect(ids(childrenOf(ROOT_WIN)).at(-1)).toBe(inF.id);
    expect(childrenOf(`${ROOT}/F`)).toEqual([]);
  });

  it('a move to the current parent changes nothing and notifies nobody', () => {
    const before = treeStore;
    applyMove(inF.id, `${ROOT}/F`);
    expect(treeStore).toBe(before);
    expect(notified).toBe(0);
  });

  it('keeps the identity of lists a change did not touch', () => {
    const gList = childrenOf(`${ROOT}/G`);
    const fList = childrenOf(`${ROOT}/F`);
    applyReorder(ROOT, [n[3]!.id]);
    expect(childrenOf(`${ROOT}/G`)).toBe(gList);
    expect(childrenOf(`${ROOT}/F`)).toBe(fList);
  });
});

describe('reads', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    resetTreeStore();
    fake = installFakeBridge();
  });
  afterEach(() => removeBridge());

  it('refreshTree before any load does nothing', async () => {
    await refreshTree();
    expect(fake.invoke).not.toHaveBeenCalled();
  });

  it('a failed reconcile is logged and the tree still loads', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('reconcile_tree', () => {
      throw new Error('IO error');
    });
    fake.on('read_tree', () => [node(`${ROOT}/a.penm`)]);
    await loadRoot(ROOT);
    expect(log).toHaveBeenCalledWith(
      'reconcileTree failed; showing last-known-good tree',
      expect.any(Error),
    );
    expect(childrenOf(ROOT)).toHaveLength(1);
  });

  it('a late answer neither undoes a newer read nor lands under a root left meanwhile', async () => {
    const answers: ((nodes: NoteNode[]) => void)[] = [];
    fake.on('reconcile_tree', () => null);
    fake.on('read_tree', () => new Promise((resolve) => answers.push(resolve)));
    const first = loadRoot(ROOT);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    const older = refreshTree();
    const newer = refreshTree();
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    const a = node(`${ROOT}/a.penm`);
    const b = node(`${ROOT}/b.penm`);
    answers[2]!([a, b]);
    await newer;
    answers[1]!([a]);
    answers[0]!([]);
    await Promise.all([older, first]);
    expect(ids(childrenOf(ROOT))).toEqual([a.id, b.id]);

    const toOther = loadRoot('/other');
    const stale = refreshTree();
    await vi.waitFor(() => expect(answers).toHaveLength(5));
    answers[3]!([]);
    answers[4]!([node('/other/o.penm')]);
    await Promise.all([toOther, stale]);
    expect(treeStore.rootPath).toBe('/other');
  });

  it('a failed read rejects and leaves the tree as it was', async () => {
    fake.on('reconcile_tree', () => null);
    fake.on('read_tree', () => [node(`${ROOT}/a.penm`)]);
    await loadRoot(ROOT);
    const before = treeStore;
    fake.on('read_tree', () => {
      throw new Error('database is locked');
    });
    await expect(refreshTree()).rejects.toThrow('database is locked');
    expect(treeStore).toBe(before);
  });
});

describe('changes from answers and reads in flight', () => {
  let fake: FakeBridge;
  let answers: ((nodes: NoteNode[]) => void)[];
  const a = node(`${ROOT}/a.penm`);
  const b = node(`${ROOT}/b.penm`);
  const c = node(`${ROOT}/c.penm`);

  beforeEach(async () => {
    resetTreeStore();
    fake = installFakeBridge();
    answers = [];
    fake.on('reconcile_tree', () => null);
    fake.on('read_tree', () => new Promise((resolve) => answers.push(resolve)));
    const load = loadRoot(ROOT);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0]!([a]);
    await load;
  });
  afterEach(() => removeBridge());

  it('a change made while a read is out is laid again over its answer', async () => {
    const refresh = refreshTree();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    treeChanged({ kind: 'place', node: b });
    expect(ids(childrenOf(ROOT))).toEqual([a.id, b.id]);
    answers[1]!([a]); // read before the note was made
    await refresh;
    expect(ids(childrenOf(ROOT))).toEqual([a.id, b.id]);

    // A read sent after the change holds what the back end holds: the change is not laid again.
    const later = refreshTree();
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    answers[2]!([a, c]);
    await later;
    expect(ids(childrenOf(ROOT))).toEqual([a.id, c.id]);
  });

  it('a change that finds nothing to change tells nobody', () => {
    let told = 0;
    subscribeTree(() => told++);
    const before = treeStore;
    treeChanged({ kind: 'remove', path: `${ROOT}/none.penm` });
    treeChanged({ kind: 'move', from: `${ROOT}/none`, to: `${ROOT}/other`, rename: true });
    expect(treeStore).toBe(before);
    expect(told).toBe(0);
  });

  it('a level listed again comes in the page\'s order, its unchanged rows keeping their nodes', async () => {
    setListingOrder('Alphabetical');
    const z = { ...node(`${ROOT}/z.penm`), display_title: 'z' };
    const m = { ...node(`${ROOT}/M`, true), display_title: 'M' };
    fake.on('read_directory', ({ dir }) => (dir === ROOT ? [z, { ...a }, m] : []));
    const held = childrenOf(ROOT)[0];
    await refreshLevel(ROOT);
    expect(childrenOf(ROOT).map((n) => n.path)).toEqual([a.path, m.path, z.path]);
    expect(childrenOf(ROOT)[0]).toBe(held);
  });

  it('a restore into a folder the tree does not hold reads the whole tree', async () => {
    const restored = showRestored(`${ROOT}/Gone/Again/x.penm`, false);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]!([a]);
    await restored;
    expect(fake.calls('read_directory')).toEqual([]);
  });
});

describe('an index whose parent chain loops', () => {
  // The data folder's own row given its sub-folder as parent, as a damaged or
  // hand-edited index can hold it: sub lies under the root, the root under sub.
  const sub = node(`${ROOT}/sub`, true);
  const deep = node(`${ROOT}/sub/deep`, true);
  const inner = node(`${ROOT}/sub/n1.penm`);
  const looped = { ...node(ROOT, true), parent: `${ROOT}/sub` };
  const rows = [looped, deep, inner, sub];

  // Every row the explorer can reach from the root by opening folders, in the order
  // reached; stops at the first row reached twice.
  function reachable(): string[] {
    const seen: string[] = [];
    const folders = [ROOT];
    for (let f = folders.shift(); f !== undefined; f = folders.shift()) {
      for (const n of childrenOf(f)) {
        if (seen.includes(n.path)) return [...seen, n.path];
        seen.push(n.path);
        if (n.is_dir) folders.push(n.path);
      }
    }
    return seen;
  }

  let fake: FakeBridge;
  let log: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    resetTreeStore();
    fake = installFakeBridge();
    fake.on('reconcile_tree', () => null);
    fake.on('read_tree', ({ root }) => (root === ROOT ? rows : rows.filter((n) => n.path.startsWith(`${root}/`))));
    fake.on('read_directory', ({ dir }) => rows.filter((n) => n.parent === dir));
    log = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    removeBridge();
    log.mockRestore();
  });

  it.each([
    ['a read of the whole tree', () => loadRoot(ROOT)],
    ['a tree set from a list', async () => setTree(rows, ROOT)],
    ['a folder listed again', async () => {
      await loadRoot(ROOT);
      await refreshLevel(`${ROOT}/sub`);
    }],
    ['a subtree listed again', async () => {
      await loadRoot(ROOT);
      await refreshSubtree(`${ROOT}/sub`);
      await refreshSubtree(ROOT);
    }],
  ])('%s lists every row once and logs the looping row', async (_, load) => {
    await load();
    expect(reachable()).toEqual([sub.path, deep.path, inner.path]);
    expect(log).toHaveBeenCalledWith(expect.stringContaining(`index row ${looped.id} (${ROOT})`));
  });
});
