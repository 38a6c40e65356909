/// <reference types="node" />
// The page's tree after changes applied from the commands' answers, against a fresh read:
// on seeded random vaults built through the real back end, a random run of creations,
// retitles, moves, folder renames, colours, reorders, deletes and restores, each shown
// through the change its answer gives, leaves every folder's children exactly as
// `read_tree` lists them afterwards, in every sort mode.
import { afterAll, describe, expect, it } from 'vitest';
import type { NoteNode, SortMode, TrashItem } from '../api/types';
import { SORT_MODES } from '../api/types';
import { isWithin, parentOf } from '../rules/paths';
import { BackEnd, cliPath, seeded, type Session } from '../test/backEnd';
import { columnsOf } from '../api/treeColumns';
import { applyChange, listAt, type TreeChange, type TreeState } from './treeChanges';
import { buildTree, fromColumns } from './treeStore';

const TITLES = ['plan', 'Plan', 'Ideas', 'ideas', 'Äpfel', 'zebra', 'Zebra', '2 tips', 'émile', 'a', 'A'];
const COLOURS = ['', 'coral', 'amber', 'cerulean', 'emerald'];

const backEnds: BackEnd[] = [];
afterAll(() => backEnds.forEach((b) => b.dispose()));

// The read the changes start from: built whole, or kept as columns (odd seeds).
let asColumns = false;
function stateOf(nodes: NoteNode[], root: string, order: SortMode): TreeState {
  if (asColumns) return fromColumns(columnsOf(nodes), root, order);
  return { rootPath: root, base: null, gone: new Set(), ...buildTree(nodes, root), order };
}

/** Every folder's children (the root and each folder reached from it), for comparing. */
function lists(state: TreeState): Record<string, NoteNode[]> {
  const out: Record<string, NoteNode[]> = {};
  const folders = [state.topKey!];
  for (let f = folders.pop(); f !== undefined; f = folders.pop()) {
    const children = listAt(state, f) ?? [];
    if (children.length > 0) out[f] = [...children];
    for (const n of children) if (n.is_dir) folders.push(n.path);
  }
  return out;
}

describe.skipIf(cliPath === '')('changes from answers against a fresh read', () => {
  const cases = SORT_MODES.flatMap((mode, i) => [1, 2].map((seed) => [mode, seed + 10 * i] as const));
  it.each(cases)('%s, seed %i', async (mode, seed) => {
    const be = new BackEnd();
    backEnds.push(be);
    // One back end for the whole run, as the window has: the sort order set once holds.
    const session = be.session();
    try {
      await runChanges(session, be.base, mode, seed);
    } finally {
      await session.close();
    }
  });
});

async function runChanges(session: Session, root: string, mode: SortMode, seed: number) {
  asColumns = seed % 2 === 1;
  const rng = seeded(seed);
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(rng() * xs.length)]!;
  const run = (cmd: string, args: Record<string, unknown>) => session.one(cmd, args);
  const read = async (at: string) => (await run('read_tree', { root: at })) as NoteNode[];
  await run('set_order', { order: mode });

  // A start: a few folders and notes.
  await session.batch(
    Array.from({ length: 6 }, (_, k) => ({ cmd: 'create_directory', args: { path: `${root}/${pick(TITLES)} ${k}` } })),
  );
  let state = stateOf(await read(root), root, mode);
  const items = () => Object.values(lists(state)).flat();
  const folders = () => [root, ...items().filter((n) => n.is_dir).map((n) => n.path)];
  // In the Manual order every row starts with a position, so moves must clear theirs.
  if (mode === 'Manual') {
    await run('reorder_children', { parent: root, orderedIds: items().map((n) => n.id).reverse() });
    state = stateOf(await read(root), root, mode);
  }
  const applied: string[] = [];
  const apply = (change: TreeChange) => {
    applied.push(change.kind);
    state = applyChange(state, change);
  };
  // A folder made and its parent's listing read after it, in one round trip.
  const madeThenListed = async (path: string, parent: string) => {
    const answers = await session.batch([
      { cmd: 'create_directory', args: { path } },
      { cmd: 'read_directory', args: { dir: parent } },
    ]);
    return answers[1] as NoteNode[];
  };

  for (let step = 0; step < 60; step++) {
    const roll = rng();
    try {
      if (roll < 0.25) {
        const node = (await run('create_note', { parent: pick(folders()), title: pick(TITLES) })) as NoteNode;
        apply({ kind: 'place', node });
      } else if (roll < 0.35) {
        const parent = pick(folders());
        const nodes = await madeThenListed(`${parent}/${pick(TITLES)} ${step}`, parent);
        apply({ kind: 'level', parent, nodes });
      } else if (roll < 0.45) {
        const note = pick(items().filter((n) => !n.is_dir));
        if (!note) continue;
        const node = (await run('set_title', { path: note.path, newTitle: `${pick(TITLES)} ${step}` })) as NoteNode;
        apply({ kind: 'place', node });
      } else if (roll < 0.55) {
        const item = pick(items());
        const dest = pick(folders());
        if (!item || isWithin(dest, item.path)) continue;
        const to = (await run('move_node', { path: item.path, newParent: dest })) as string;
        apply({ kind: 'move', from: item.path, to, rename: false, id: item.id });
      } else if (roll < 0.62) {
        const folder = pick(items().filter((n) => n.is_dir));
        if (!folder) continue;
        const to = (await run('rename_folder', { path: folder.path, newName: `${pick(TITLES)} r${step}` })) as string;
        apply({ kind: 'move', from: folder.path, to, rename: true });
      } else if (roll < 0.72) {
        const item = pick(items());
        if (!item) continue;
        const color = pick(COLOURS);
        await run('set_accent', { path: item.path, accentColor: color });
        apply({ kind: 'accent', path: item.path, color });
      } else if (roll < 0.8) {
        // The page reorders by dragging, in the Manual order only.
        if (mode !== 'Manual') continue;
        const parent = pick(folders());
        const children = listAt(state, parent) ?? [];
        const ids = children.map((n) => n.id).sort(() => rng() - 0.5);
        await run('reorder_children', { parent, orderedIds: ids });
        apply({ kind: 'reorder', parent, ids });
      } else if (roll < 0.92) {
        const item = pick(items());
        if (!item) continue;
        await run(item.is_dir ? 'delete_folder' : 'delete_file', { path: item.path });
        apply({ kind: 'remove', path: item.path });
      } else {
        const trash = (await run('list_trash', {})) as TrashItem[];
        const item = trash[0];
        if (!item) continue;
        const path = (await run('restore_trash_item', { id: item.id })) as string;
        const parent = parentOf(path)!;
        // Into a folder made anew for it, the page reads the whole tree.
        if (parent !== root && !folders().includes(parent)) {
          state = stateOf(await read(root), root, mode);
        } else {
          const folder = item.kind === 'folder';
          const [level, subtree] = await session.batch([
            { cmd: 'read_directory', args: { dir: parent } },
            ...(folder ? [{ cmd: 'read_tree', args: { root: path } }] : []),
          ]);
          apply({ kind: 'level', parent, nodes: level as NoteNode[] });
          if (folder) apply({ kind: 'subtree', root: path, nodes: subtree as NoteNode[] });
        }
      }
    } catch (err) {
      // A refusal (a name taken, a folder into itself) changes nothing; the page shows nothing.
      if (!(err instanceof Error) || /penmoor-cli/.test(err.message)) throw err;
    }
    expect(lists(state), `step ${step}: ${applied.at(-1)}`).toEqual(lists(stateOf(await read(root), root, mode)));
  }
  // The run did change the tree, in most of the ways there are.
  expect(applied.length).toBeGreaterThan(30);
  expect(new Set(applied).size).toBeGreaterThanOrEqual(mode === 'Manual' ? 6 : 5);
}
