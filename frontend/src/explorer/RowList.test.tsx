import { act, cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode } from '../api/types';
import { resetTreeStore, setTree } from '../store/treeStore';
import { installFakeBridge, removeBridge } from '../test/fakeBridge';
import { node, renderExplorer } from './explorerHarness';
import type { RowProps } from './rowProps';
import { type RowItemProps, sameRow } from './RowList';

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

describe('sameRow', () => {
  const noop = () => {};
  const rowProps: RowProps = {
    onFileClick: noop,
    onFolderSelect: noop,
    selectedFilePath: null,
    activeFolderPath: null,
    explorerFolder: root,
    handleRightClick: noop,
    creatingFileParent: null,
    newFileName: '',
    setNewFilename: noop,
    commitNewFile: noop,
    cancelNewFile: noop,
    creatingDir: false,
    manual: false,
    editingFolderPath: null,
    editingFolderName: '',
    setEditingFolderName: noop,
    renameFolderInvalid: false,
    testRenameFolder: noop,
    commitRenameFolder: noop,
    cancelRenameFolder: noop,
  };
  const note = node(root, 'Note.penm');
  const folder = node(root, 'Folder');
  const row = (n: NoteNode, extra: Partial<RowItemProps> = {}): RowItemProps => ({
    ...rowProps,
    node: n,
    index: 3,
    topLevel: false,
    duplicate: false,
    ...extra,
  });

  it.each<{ name: string; n: NoteNode; change: Partial<RowItemProps>; same: boolean }>([
    { name: 'a note, another note highlighted', n: note, change: { selectedFilePath: `${root}/Other.penm` }, same: true },
    { name: 'a note, another folder active', n: note, change: { activeFolderPath: `${root}/Other` }, same: true },
    { name: 'a note, a new-item row elsewhere', n: note, change: { creatingFileParent: root, newFileName: 'x' }, same: true },
    { name: 'a note, a folder renamed elsewhere', n: note, change: { editingFolderPath: `${root}/Other` }, same: true },
    { name: 'a note, itself highlighted', n: note, change: { selectedFilePath: note.path }, same: false },
    { name: 'a note, a new node from a read', n: note, change: { node: { ...note } }, same: false },
    { name: 'a note, another position', n: note, change: { index: 4 }, same: false },
    { name: 'a note, its title now collides', n: note, change: { duplicate: true }, same: false },
    { name: 'a note, the Manual order', n: note, change: { manual: true }, same: false },
    { name: 'a note, another right-click handler', n: note, change: { handleRightClick: () => {} }, same: false },
    { name: 'a folder, another note highlighted', n: folder, change: { selectedFilePath: `${root}/Other.penm` }, same: false },
    { name: 'a folder, a new-item row elsewhere', n: folder, change: { creatingFileParent: root }, same: false },
    { name: 'a folder, nothing changed', n: folder, change: {}, same: true },
  ])('$name: unchanged = $same', ({ n, change, same }) => {
    expect(sameRow(row(n), row(n, change))).toBe(same);
  });
});

describe('rows of a large folder', () => {
  it('a click renders again only the notes whose highlight changes, a hover none', async () => {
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
