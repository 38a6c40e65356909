import { describe, expect, it, vi } from 'vitest';
import type { SortMode } from '../../api/types';
import { type DragContext, type DragNode, handleDragEnd, ROOT_PLACEHOLDER_ID } from './dragEnd';

// The page holds the root as the dialog gave it; the nodes carry the normal form.
const rootZone = 'C:\\v';
const top = 'C:/v';
const nodes = new Map<number, DragNode>([
  [1, { path: `${top}/top.penm`, is_dir: false, parent: top }],
  [5, { path: `${top}/A`, is_dir: true, parent: top }],
  [6, { path: `${top}/A/B`, is_dir: true, parent: `${top}/A` }],
  [7, { path: `${top}/A/inA.penm`, is_dir: false, parent: `${top}/A` }],
  [8, { path: `${top}/C`, is_dir: true, parent: top }],
  [9, { path: `${top}/C/first.penm`, is_dir: false, parent: `${top}/C` }],
  [10, { path: `${top}/C/second.penm`, is_dir: false, parent: `${top}/C` }],
  [11, { path: `${top}/C/third.penm`, is_dir: false, parent: `${top}/C` }],
  [12, { path: `${top}/C/fourth.penm`, is_dir: false, parent: `${top}/C` }],
]);

function context(order: SortMode, fail: { move?: boolean; reorder?: boolean } = {}) {
  const log: string[] = [];
  const ctx: DragContext = {
    currentOrder: order,
    siblingIds: (parent) => [...nodes].filter(([, n]) => n.parent === parent).map(([id]) => id),
    nodeById: (id) => nodes.get(id),
    applyReorder: (parent, ids) => void log.push(`applyReorder ${parent} ${ids.join(',')}`),
    applyMove: (id, parent) => void log.push(`applyMove ${id} ${parent}`),
    reorderChildren: async (parent, ids) => {
      log.push(`reorderChildren ${parent} ${ids.join(',')}`);
      if (fail.reorder) throw new Error('Database is locked');
      return null;
    },
    moveNode: async (path, parent) => {
      log.push(`moveNode ${path} ${parent}`);
      if (fail.move) throw new Error("A note named 'inA' already exists in that folder");
      return `${parent}/moved`;
    },
    guardedMove: async (path, op) => {
      log.push(`gate ${path}`);
      const moved = await op();
      log.push(`gate done ${moved}`);
      return moved;
    },
    moved: (id, from, to) => void log.push(`moved ${id} ${from} ${to}`),
    refreshTree: async () => void log.push('refreshTree'),
  };
  return { ctx, log };
}

const move = (id: number, dest: string) => {
  const source = nodes.get(id)!.path;
  return [
    `gate ${source}`,
    `applyMove ${id} ${dest}`,
    `moveNode ${source} ${dest}`,
    `gate done ${dest}/moved`,
    `moved ${id} ${source} ${dest}/moved`,
  ];
};
const reorder = (parent: string, ids: string) => [
  `applyReorder ${parent} ${ids}`,
  `reorderChildren ${parent} ${ids}`,
];

describe('handleDragEnd', () => {
  it.each<[string, SortMode, string | number, string | number | null, string[]]>([
    ['a top-level note on the root zone', 'Alphabetical', 1, rootZone, []],
    ['a note on its own folder title', 'Alphabetical', 7, `${top}/A`, []],
    ['a note on another folder title', 'Alphabetical', 1, `${top}/A`, move(1, `${top}/A`)],
    ['a note on the root zone from a folder', 'Alphabetical', 7, rootZone, move(7, rootZone)],
    ['a note on a folder row', 'Manual', 1, 8, move(1, `${top}/C`)],
    ['a note on a note row of another folder', 'Manual', 1, 9, move(1, `${top}/C`)],
    ['a note on a sibling note row outside Manual', 'Modified', 9, 11, []],
    ['Manual: the first of four onto the third', 'Manual', 9, 11, reorder(`${top}/C`, '10,11,9,12')],
    ['Manual: the fourth onto the second', 'Manual', 12, 10, reorder(`${top}/C`, '9,12,10,11')],
    ['a folder on its own descendant', 'Alphabetical', 5, `${top}/A/B`, []],
    ['a folder on its own title', 'Alphabetical', 5, `${top}/A`, []],
    ['a folder on a note inside it', 'Manual', 5, 7, []],
    ['a row on itself', 'Manual', 9, 9, []],
    ['a drop over nothing', 'Alphabetical', 1, null, []],
    ['a dragged id that is no number', 'Alphabetical', 'top', `${top}/A`, []],
    ['an unknown dragged row', 'Alphabetical', 99, `${top}/A`, []],
    ['an unknown target row', 'Manual', 1, 99, []],
    ['the placeholder of a missing root', 'Alphabetical', 7, ROOT_PLACEHOLDER_ID, []],
  ])('%s', async (_label, order, active, over, expected) => {
    const { ctx, log } = context(order);
    await handleDragEnd({ active: { id: active }, over: over === null ? null : { id: over } }, ctx);
    expect(log).toEqual(expected);
  });

  it('a refused move is logged and re-read; the gate sees the failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ctx, log } = context('Alphabetical', { move: true });
    await handleDragEnd({ active: { id: 1 }, over: { id: `${top}/A` } }, ctx);
    expect(log).toEqual([
      `gate ${top}/top.penm`,
      `applyMove 1 ${top}/A`,
      `moveNode ${top}/top.penm ${top}/A`,
      'refreshTree',
    ]);
    expect(error).toHaveBeenCalledWith('moveNode failed', expect.any(Error));
  });

  it('a refused reorder is logged and re-read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ctx, log } = context('Manual', { reorder: true });
    await handleDragEnd({ active: { id: 9 }, over: { id: 11 } }, ctx);
    expect(log).toEqual([...reorder(`${top}/C`, '10,11,9,12'), 'refreshTree']);
    expect(error).toHaveBeenCalledWith('reorderChildren failed', expect.any(Error));
  });
});

describe('reorders in a row', () => {
  it('the second is sent once the first has answered, and both show at once', async () => {
    const { ctx, log } = context('Manual');
    let answerFirst!: () => void;
    ctx.reorderChildren = async (parent, ids) => {
      log.push(`reorderChildren ${parent} ${ids.join(',')}`);
      if (!answerFirst) await new Promise<void>((resolve) => (answerFirst = resolve));
      return null;
    };
    const first = handleDragEnd({ active: { id: 9 }, over: { id: 11 } }, ctx);
    const second = handleDragEnd({ active: { id: 12 }, over: { id: 10 } }, ctx);
    await vi.waitFor(() => expect(log.filter((l) => l.startsWith('applyReorder'))).toHaveLength(2));
    expect(log.filter((l) => l.startsWith('reorderChildren'))).toHaveLength(1);
    answerFirst();
    await Promise.all([first, second]);
    expect(log.filter((l) => l.startsWith('reorderChildren'))).toEqual([
      `reorderChildren ${top}/C 10,11,9,12`,
      `reorderChildren ${top}/C 9,12,10,11`,
    ]);
  });
});
