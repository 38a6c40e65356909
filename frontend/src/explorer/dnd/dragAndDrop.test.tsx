// The explorer's rows with the toolkit in place: the 5 px threshold, the drop targets and
// the commands a drop sends. Rows are laid out 32 px apart, one under the other.
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode } from '../../api/types';
import { toggleFolder } from '../../store/explorerStore';
import { childrenOf, resetTreeStore, setTree } from '../../store/treeStore';
import { type FakeBridge, installFakeBridge, removeBridge } from '../../test/fakeBridge';
import { node, renderExplorer } from '../../test/explorerHarness';

const root = '/vault';
const rowHeight = 32;
let fake: FakeBridge;
let tree: NoteNode[];

function rect(top: number, height: number): DOMRect {
  return { top, bottom: top + height, left: 0, right: 200, width: 200, height, x: 0, y: top } as DOMRect;
}

// Each row wrapper is one row high (its open contents below it), folder titles sit at the
// top of their wrapper, and the root zone spans every top-level row.
function layout(this: HTMLElement): DOMRect {
  const wrappers = [...document.querySelectorAll('.filewrapper, .dnd-sortable')];
  const index = wrappers.indexOf(this);
  if (index >= 0) return rect(index * rowHeight, rowHeight);
  if (this.classList.contains('foldertitle')) {
    const wrapper = this.closest('.filewrapper, .dnd-sortable');
    return rect(wrappers.indexOf(wrapper as Element) * rowHeight, rowHeight);
  }
  if (this.classList.contains('dnd-root-dropzone')) return rect(0, wrappers.length * rowHeight);
  return rect(0, 0);
}

function rowByTitle(title: string): HTMLElement {
  const p = screen.getByText(title, { selector: '.file-title, .folder-title' });
  return p.closest('.file, .foldertitle') as HTMLElement;
}

async function drag(user: ReturnType<typeof userEvent.setup>, from: HTMLElement, dy: number) {
  const start = from.getBoundingClientRect().top + 10;
  await user.pointer([
    { keys: '[MouseLeft>]', target: from, coords: { x: 20, y: start } },
    { coords: { x: 20, y: start + dy / 2 } },
    { coords: { x: 20, y: start + dy } },
    { keys: '[/MouseLeft]', coords: { x: 20, y: start + dy } },
  ]);
}

beforeEach(() => {
  resetTreeStore();
  fake = installFakeBridge();
  tree = [];
  fake.on('read_tree', () => tree);
  fake.on('move_node', ({ path, newParent }) => `${String(newParent)}/${String(path).split('/').pop()}`);
  fake.on('reorder_children', () => null);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(layout);
});

afterEach(() => {
  cleanup();
  removeBridge();
});

function show(nodes: NoteNode[]) {
  tree = nodes;
  act(() => setTree(nodes, root));
}

describe('dragging rows', () => {
  it('a movement under 5 px is a click', async () => {
    const user = userEvent.setup();
    const note = node(root, 'Note.penm');
    show([node(root, 'Folder'), note]);
    const { host } = renderExplorer({ root });

    await drag(user, rowByTitle('Note'), 4);
    expect(host.changeContent.mock.calls).toEqual([[note.path]]);
    expect(fake.calls('move_node')).toEqual([]);
  });

  it('a note dropped on a folder title moves into it through the path gate', async () => {
    const user = userEvent.setup();
    const folder = node(root, 'Folder');
    const note = node(root, 'Note.penm');
    show([folder, note]);
    const { host } = renderExplorer({ root });

    await drag(user, rowByTitle('Note'), -rowHeight);
    await waitFor(() =>
      expect(fake.calls('move_node')).toEqual([
        { path: note.path, new_parent: folder.path, newParent: folder.path },
      ]),
    );
    expect(host.guardedMove.mock.calls.map(([path]) => path)).toEqual([note.path]);
    expect(host.changeContent).not.toHaveBeenCalled();
    // The note shows inside the folder, under its new path, with no read of the tree.
    act(() => toggleFolder(folder));
    await waitFor(() => expect(childrenOf(folder.path).map((n) => n.path)).toEqual([`${folder.path}/Note.penm`]));
    expect(childrenOf(root).map((n) => n.path)).toEqual([folder.path]);
    expect(fake.calls('read_tree')).toEqual([]);
  });

  it('marks the folder title under a dragged row as the drop target', async () => {
    const user = userEvent.setup();
    show([node(root, 'Folder'), node(root, 'Note.penm')]);
    renderExplorer({ root });
    const start = rowByTitle('Note').getBoundingClientRect().top + 10;
    await user.pointer([
      { keys: '[MouseLeft>]', target: rowByTitle('Note'), coords: { x: 20, y: start } },
      { coords: { x: 20, y: start - 16 } },
      { coords: { x: 20, y: start - rowHeight } },
    ]);
    expect(rowByTitle('Folder').classList.contains('dnd-drop-target')).toBe(true);
    expect(rowByTitle('Note').closest('.filewrapper')?.className).toBe('filewrapper dnd-draggable dnd-dragging');
    await user.pointer({ keys: '[/MouseLeft]' });
    expect(rowByTitle('Folder').classList.contains('dnd-drop-target')).toBe(false);
  });

  it('in the Manual order a row dropped on a sibling note takes its place', async () => {
    const user = userEvent.setup();
    const notes = ['One', 'Two', 'Three', 'Four'].map((t) => node(root, `${t}.penm`));
    show(notes);
    renderExplorer({ root, currentOrder: 'Manual' });
    expect(document.querySelectorAll('.dnd-sortable')).toHaveLength(4);

    await drag(user, rowByTitle('One'), 2 * rowHeight);
    const ids = [notes[1], notes[2], notes[0], notes[3]].map((n) => n!.id);
    await waitFor(() =>
      expect(fake.calls('reorder_children')).toEqual([{ parent: root, ordered_ids: ids, orderedIds: ids }]),
    );
    const shown = [...document.querySelectorAll('.file-title')].map((p) => p.textContent);
    expect(shown).toEqual(['Two', 'Three', 'One', 'Four']);
    expect(fake.calls('read_tree')).toEqual([]);
  });
});
