import { act, cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  beginRename,
  explorerStore,
  selectNote,
  setActiveFolder,
  setDragging,
  startNewItem,
  toggleFolder,
} from '../store/explorerStore';
import { applyReorder, resetTreeStore, setTree } from '../store/treeStore';
import { installFakeBridge, removeBridge } from '../test/fakeBridge';
import { node, renderExplorer } from '../test/explorerHarness';

// Counts the note rows the explorer renders, and the rows' drag hooks, to show which rows a
// change renders again.
const noteRenders = vi.hoisted(() => ({ paths: [] as string[], dragHooks: 0 }));
vi.mock('@dnd-kit/core', async (importOriginal) => {
  const real = await importOriginal<typeof import('@dnd-kit/core')>();
  return {
    ...real,
    useDraggable: (...args: Parameters<typeof real.useDraggable>) => {
      noteRenders.dragHooks += 1;
      return real.useDraggable(...args);
    },
  };
});
vi.mock('./FileRow', async (importOriginal) => {
  const real = await importOriginal<typeof import('./FileRow')>();
  return {
    FileRow: (props: Parameters<typeof real.FileRow>[0]) => {
      noteRenders.paths.push(props.path);
      return real.FileRow(props);
    },
  };
});

const root = '/vault';

beforeEach(() => {
  resetTreeStore();
  installFakeBridge().on('read_tree', () => []);
  noteRenders.paths = [];
  noteRenders.dragHooks = 0;
});

afterEach(() => {
  cleanup();
  removeBridge();
});

describe('which note rows a change renders again', () => {
  const work = node(root, 'Work');
  const other = node(root, 'Other');
  const a = node(work.path, 'A.penm');
  const b = node(work.path, 'B.penm');
  const tree = [work, other, a, b];

  it.each<[string, () => void, string[]]>([
    ['another note highlighted', () => selectNote(`${root}/Elsewhere.penm`, root), []],
    ['another folder active', () => setActiveFolder(other.path), []],
    ['a new-item row elsewhere', () => startNewItem(false, other.path), []],
    ['a folder renamed elsewhere', () => beginRename(other.path), []],
    ['itself highlighted', () => selectNote(a.path, work.path), [a.path]],
    ['a new node from a read', () => setTree([work, other, { ...a }, b], root), [a.path]],
    [
      'another position',
      () => setTree([work, other, node(work.path, 'A0.penm', { id: 900 }), a, b], root),
      [`${work.path}/A0.penm`, a.path, b.path],
    ],
    ['its title now collides', () => setTree([work, other, a, { ...b, display_title: 'A' }], root), [a.path, b.path]],
    ['the Manual order', () => explorerStore.set({ ...explorerStore.get(), order: 'Manual' }), [a.path, b.path]],
  ])('%s', (_label, change, rendered) => {
    act(() => setTree(tree, root));
    renderExplorer({ root });
    act(() => toggleFolder(work));
    noteRenders.paths = [];
    act(change);
    expect([...new Set(noteRenders.paths)].sort()).toEqual([...rendered].sort());
  });
});

/** Gives the tree area a visible height; jsdom lays nothing out. */
function treeAreaHeight(px: number) {
  const real = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')!;
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('fileexplorer') ? px : (real.get!.call(this) as number);
  });
}

describe('rows of a large folder', () => {
  it('a click renders again only the notes whose highlight changes, a hover none', async () => {
    treeAreaHeight(10_000);
    const user = userEvent.setup();
    const big = node(root, 'Big');
    const notes = Array.from({ length: 200 }, (_, i) => node(big.path, `n${i}.penm`));
    act(() => setTree([big, ...notes], root));
    renderExplorer({ root });
    await user.click(screen.getByText('Big'));
    expect(document.querySelectorAll('.file')).toHaveLength(200);

    const clickNote = async (i: number) => {
      noteRenders.paths = [];
      noteRenders.dragHooks = 0;
      await user.click(screen.getByText(`n${i}`));
      return [...new Set(noteRenders.paths)].sort();
    };
    expect(await clickNote(5)).toEqual([notes[5]!.path]);
    expect(await clickNote(7)).toEqual([notes[5]!.path, notes[7]!.path].sort());
    // The drag hooks of the rows that render again, and of no other row.
    expect(noteRenders.dragHooks).toBeLessThanOrEqual(4);
    const highlighted = [...document.querySelectorAll('.file.activefileitem')];
    expect(highlighted.map((el) => el.textContent)).toEqual(['n7']);

    noteRenders.paths = [];
    noteRenders.dragHooks = 0;
    await user.hover(document.getElementById('explorerDetector')!);
    await user.unhover(document.getElementById('explorerDetector')!);
    expect(noteRenders.paths).toEqual([]);
    expect(noteRenders.dragHooks).toBe(0);

    // A fresh read gives new nodes: every row shows the stored truth again.
    noteRenders.paths = [];
    act(() => setTree([big, ...notes.map((n) => ({ ...n }))], root));
    expect(new Set(noteRenders.paths).size).toBe(200);
  });
});

describe('rows in view', () => {
  const rowPx = 32;
  const flat = Array.from({ length: 10_000 }, (_, i) => node(root, `n${String(i).padStart(5, '0')}.penm`));

  // The top-level list starts at the top of the tree area's content and scrolls with it.
  function layOut() {
    treeAreaHeight(10 * rowPx);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const area = document.querySelector('.fileexplorer')!;
      const top = this.classList.contains('row-spacer') && this.parentElement?.classList.contains('dnd-root-dropzone')
        ? -area.scrollTop
        : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top } as DOMRect;
    });
  }

  const shownTitles = () => [...document.querySelectorAll('.file-title')].map((e) => e.textContent);
  const spacers = () =>
    [...document.querySelectorAll<HTMLElement>('.dnd-root-dropzone > .row-spacer')].map((e) => parseFloat(e.style.height) || 0);

  async function scrollTo(px: number) {
    const area = document.querySelector<HTMLElement>('.fileexplorer')!;
    area.scrollTop = px;
    await act(async () => void area.dispatchEvent(new Event('scroll')));
  }

  it('renders the rows in view and a few beyond, spacers standing in for the rest', async () => {
    layOut();
    act(() => setTree(flat, root));
    renderExplorer({ root });
    await act(async () => {});
    // 10 rows in view and 320 px of overscan below: 20 rows.
    expect(shownTitles()).toEqual(flat.slice(0, 20).map((n) => n.title));
    expect(spacers()).toEqual([0, (10_000 - 20) * rowPx]);

    await scrollTo(5_000 * rowPx);
    expect(shownTitles()).toEqual(flat.slice(4_990, 5_020).map((n) => n.title));
    const [lead, tail] = spacers();
    expect(lead).toBe(4_990 * rowPx);
    expect(lead! + 30 * rowPx + tail!).toBe(10_000 * rowPx);
  });

  it('keeps the dragged row rendered wherever the list scrolls', async () => {
    layOut();
    act(() => setTree(flat, root));
    renderExplorer({ root });
    await act(async () => {});
    act(() => setDragging(flat[3]!.id));
    await scrollTo(8_000 * rowPx);
    expect(shownTitles()[0]).toBe(flat[3]!.title);
    expect(shownTitles().slice(1)).toEqual(flat.slice(7_990, 8_020).map((n) => n.title));
    // The rows before, between and after take their room: nothing moves.
    expect(spacers().reduce((a, b) => a + b, 0) + 31 * rowPx).toBe(10_000 * rowPx);
  });
});

describe('lists that move', () => {
  const parent = node(root, 'Parent');
  const first = node(parent.path, 'First', { sort_index: 0 });
  const second = node(parent.path, 'Second', { sort_index: 1 });
  const inFirst = Array.from({ length: 3 }, (_, i) => node(first.path, `f${i}.penm`));
  const inSecond = Array.from({ length: 50 }, (_, i) => node(second.path, `s${i}.penm`));

  function openAll() {
    treeAreaHeight(320);
    act(() => setTree([parent, first, second, ...inFirst, ...inSecond], root));
    renderExplorer({ root, currentOrder: 'Manual' });
    for (const folder of [parent, first, second]) act(() => toggleFolder(folder));
  }

  it('an open folder reordered past another measures where its rows are again', async () => {
    openAll();
    await act(async () => {});
    // The lead spacer of the second folder's list: where that list measures its place.
    const contents = screen.getByText('Second').closest('.folder')!.children[1]!;
    const anchor = contents.querySelector(':scope > .row-spacer')!;
    const measured = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect');

    // Nothing in its list changes and no size changes, yet its place has moved.
    act(() => applyReorder(parent.path, [second.id, first.id]));
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(measured.mock.contexts).toContain(anchor);
  });

  it('the tree area stays attached while the explorer renders again', async () => {
    openAll();
    await act(async () => {});
    const area = document.querySelector('.fileexplorer')!;
    const removed = vi.spyOn(area, 'removeEventListener');
    act(() => setTree([parent, { ...first }, second, ...inFirst, ...inSecond, node(root, 'More')], root));
    act(() => toggleFolder(first));
    expect(removed).not.toHaveBeenCalled();
  });
});
