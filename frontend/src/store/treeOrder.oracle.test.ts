/// <reference types="node" />
// The page's sibling order against the back end's: on seeded random vaults built through
// the real back end (titles that tie when letter case is ignored, colours, manual
// positions, equal times), every folder's children in each sort mode come in the order the
// page's comparison gives them.
import { utimesSync } from 'node:fs';
import { afterAll, describe, expect, it } from 'vitest';
import type { NoteNode, SortMode } from '../api/types';
import { SORT_MODES } from '../api/types';
import { BackEnd, type Call, cliPath, seeded } from '../test/backEnd';
import { siblingOrder } from './treeOrder';

const TITLES = ['plan', 'Plan', 'PLAN', 'Ideas', 'ideas', 'Äpfel', 'äpfel', 'zebra', 'Zebra', '10 tips',
  '2 tips', 'émile', 'Émile', '\u{1F642} smile', '\uFF21 wide', '_under', 'a-b', 'a b', 'a', 'A', 'ab'];
const COLOURS = ['', 'coral', 'Coral', 'amber', 'AMBER', 'cerulean', 'emerald'];

const backEnds: BackEnd[] = [];
afterAll(() => backEnds.forEach((b) => b.dispose()));

function randomVault(seed: number): { be: BackEnd; root: string } {
  const be = new BackEnd();
  backEnds.push(be);
  const rng = seeded(seed);
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(rng() * xs.length)]!;
  const root = be.base;
  const folders = [root];
  const made = new Set<string>();
  const calls: Call[] = [];
  for (let k = 0; k < 14; k++) {
    const parent = pick(folders);
    const path = `${parent}/${pick(TITLES)}`;
    if (made.has(path)) continue;
    made.add(path);
    folders.push(path);
    calls.push({ cmd: 'create_directory', args: { path } });
  }
  for (let k = 0; k < 70; k++) calls.push({ cmd: 'create_note', args: { parent: pick(folders), title: pick(TITLES) } });
  be.batch(calls);

  // Equal modification times for some notes, then the index learns them.
  let nodes = be.one('read_tree', { root }) as NoteNode[];
  const times = [1_700_000_000, 1_700_000_000, 1_700_086_400, 1_690_000_000];
  for (const n of nodes) {
    if (!n.is_dir && rng() < 0.6) {
      const t = pick(times);
      utimesSync(n.path, t, t);
    }
  }
  be.one('reconcile_tree', { root });

  // Colours and manual positions.
  nodes = be.one('read_tree', { root }) as NoteNode[];
  const more: Call[] = [];
  for (const n of nodes) if (rng() < 0.4) more.push({ cmd: 'set_accent', args: { path: n.path, accentColor: pick(COLOURS) } });
  for (const parent of folders) {
    const ids = nodes.filter((n) => n.parent === parent && rng() < 0.5).map((n) => n.id);
    if (ids.length > 0) more.push({ cmd: 'reorder_children', args: { parent, orderedIds: ids.sort(() => rng() - 0.5) } });
  }
  be.batch(more);
  return { be, root };
}

function byParent(nodes: NoteNode[]): Map<string, NoteNode[]> {
  const groups = new Map<string, NoteNode[]>();
  for (const n of nodes) {
    const key = n.parent ?? '';
    const list = groups.get(key);
    if (list) list.push(n);
    else groups.set(key, [n]);
  }
  return groups;
}

describe.skipIf(cliPath === '')('sibling order against the back end', () => {
  it.each([1, 2, 3, 4, 5, 6])('seed %i: every folder in every sort mode', (seed) => {
    const { be, root } = randomVault(seed);
    const answers = be.batch(
      SORT_MODES.flatMap((order) => [
        { cmd: 'set_order', args: { order } },
        { cmd: 'read_tree', args: { root } },
      ]),
    );
    SORT_MODES.forEach((mode: SortMode, i) => {
      const nodes = answers[2 * i + 1] as NoteNode[];
      expect(nodes.length).toBeGreaterThan(60);
      for (const [parent, siblings] of byParent(nodes)) {
        const sorted = [...siblings].sort(siblingOrder(mode, parent === root));
        expect(sorted.map((n) => n.path), `${mode} in ${parent}`).toEqual(siblings.map((n) => n.path));
      }
    });
  });
});
