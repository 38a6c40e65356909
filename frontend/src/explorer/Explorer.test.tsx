import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode } from '../api/types';
import { SaveNotice } from '../notes/SaveNotice';
import { resetSaveNotice } from '../store/saveProblems';
import { panelStore } from '../store/panelStore';
import { resetTreeStore, setTree } from '../store/treeStore';
import { ThemeRegistry } from '../themeUtils/ThemeRegistry';
import { type FakeBridge, installFakeBridge, removeBridge } from '../test/fakeBridge';
import { node, renderExplorer } from '../test/explorerHarness';
import { NewFileNotice } from './NewFileNotice';

const root = '/vault';
let fake: FakeBridge;
let tree: NoteNode[];

function showTree(nodes: NoteNode[], at = root) {
  tree = nodes;
  act(() => setTree(nodes, at));
}

function rowByTitle(title: string): HTMLElement {
  const p = screen.getByText(title, { selector: '.file-title, .folder-title' });
  return p.closest('.file, .foldertitle') as HTMLElement;
}

const byId = (id: string) => document.getElementById(id) as HTMLElement;

function hasClass(el: Element | null | undefined, ...names: string[]): boolean {
  return !!el && names.every((n) => el.classList.contains(n));
}

beforeEach(() => {
  resetTreeStore();
  fake = installFakeBridge();
  tree = [];
  fake.on('read_tree', () => tree);
  fake.on('reconcile_tree', () => null);
  fake.on('create_directory', () => null);
  fake.on('read_directory', ({ dir }) => tree.filter((n) => n.parent === dir));
});

afterEach(() => {
  cleanup();
  removeBridge();
});

describe('new-item row', () => {
  it('Enter on a note name creates one note, opens it and closes the row', async () => {
    const user = userEvent.setup();
    const ideas = node(root, 'Ideas');
    showTree([ideas]);
    const created = node(ideas.path, 'Groceries.penm');
    fake.on('create_note', () => {
      tree = [ideas, created];
      return created;
    });
    const { host } = renderExplorer({ root });

    await user.click(rowByTitle('Ideas'));
    await user.click(byId('fileplus-button'));
    const input = screen.getByLabelText('New file name');
    expect(document.activeElement).toBe(input);
    await user.type(input, 'Groceries{Enter}');

    await waitFor(() => expect(screen.queryByLabelText('New file name')).toBeNull());
    expect(fake.calls('create_note')).toEqual([{ parent: ideas.path, title: 'Groceries' }]);
    expect(host.changeContent.mock.calls).toEqual([[created.path]]);
    expect(document.activeElement).toBe(byId('editor-stand-in'));
    await waitFor(() => expect(hasClass(rowByTitle('Groceries'), 'activefileitem')).toBe(true));
    expect(host.state.activeFolderPath).toBe(ideas.path);
  });

  it('cleans forbidden characters from a new folder name and creates nothing when none remain', async () => {
    const user = userEvent.setup();
    showTree([]);
    renderExplorer({ root });

    await user.click(byId('folderplus-button'));
    await user.type(screen.getByLabelText('New file name'), ' Re:po<r>ts*? {Enter}');
    await waitFor(() => expect(fake.calls('create_directory')).toEqual([{ path: '/vault/Reports' }]));
    await waitFor(() => expect(screen.queryByLabelText('New file name')).toBeNull());

    await user.click(byId('folderplus-button'));
    await user.type(screen.getByLabelText('New file name'), ' <>| ? {Enter}');
    await waitFor(() => expect(screen.queryByLabelText('New file name')).toBeNull());
    expect(fake.calls('create_directory')).toHaveLength(1);
  });

  it.each([
    ['.', true],
    ['..', true],
    ['....', true],
    ['.trash', true],
    ['.snapshots', true],
    ['Drafts.', true],
    ['Drafts .', true],
    ['Drafts. ', true],
    ['a'.repeat(301), false],
    ['\u{1F600}'.repeat(301), false],
    ['.', false],
  ])('refuses %j (folder: %s) and sends nothing', async (name, isDir) => {
    const user = userEvent.setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.on('create_note', () => node(root, 'x.penm'));
    showTree([]);
    renderExplorer({ root });

    await user.click(byId(isDir ? 'folderplus-button' : 'fileplus-button'));
    const input = screen.getByLabelText('New file name');
    act(() => input.focus());
    await user.paste(name);
    await user.keyboard('{Enter}');

    await waitFor(() => expect(screen.queryByLabelText('New file name')).toBeNull());
    expect(fake.calls('create_directory')).toEqual([]);
    expect(fake.calls('create_note')).toEqual([]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('takes a note name of 300 code points outside the BMP', async () => {
    const user = userEvent.setup();
    const name = '\u{1F600}'.repeat(300);
    const created = node(root, 'x.penm');
    fake.on('create_note', () => created);
    showTree([]);
    renderExplorer({ root });

    await user.click(byId('fileplus-button'));
    act(() => screen.getByLabelText('New file name').focus());
    await user.paste(name);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(fake.calls('create_note')).toEqual([{ parent: root, title: name }]));
  });

  it('shows the root row when the parent names the root in another separator form', async () => {
    const user = userEvent.setup();
    const winRoot = 'C:\\Users\\u\\Notes';
    const top = node('C:/Users/u/Notes', 'Top.penm');
    showTree([top], winRoot);
    const { host } = renderExplorer({ root: winRoot });

    await user.click(rowByTitle('Top'));
    await user.click(byId('fileplus-button'));
    expect(host.state.creatingFileParent).toBe('C:/Users/u/Notes');
    const row = screen.getByLabelText('New file name').closest('.new-item-row');
    expect(hasClass(row?.parentElement, 'fileexplorer')).toBe(true);
  });

  it('logs a failed creation, closes the row and leaves the tree as it was', async () => {
    const user = userEvent.setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('create_note', () => {
      throw new Error('Cannot create notes inside the recovery folders');
    });
    showTree([]);
    const { host } = renderExplorer({ root });

    await user.click(byId('fileplus-button'));
    await user.type(screen.getByLabelText('New file name'), 'Plan{Enter}');
    await waitFor(() => expect(screen.queryByLabelText('New file name')).toBeNull());
    expect(error).toHaveBeenCalledWith('Cannot create notes inside the recovery folders');
    expect(host.changeContent).not.toHaveBeenCalled();
    expect(fake.calls('read_tree')).toEqual([]);
  });

  it('Escape closes the row without creating anything', async () => {
    const user = userEvent.setup();
    showTree([]);
    renderExplorer({ root });
    await user.click(byId('folderplus-button'));
    await user.type(screen.getByLabelText('New file name'), 'Plans{Escape}');
    expect(screen.queryByLabelText('New file name')).toBeNull();
    expect(fake.calls('create_directory')).toEqual([]);
  });
});

describe('folder rename in place', () => {
  async function startRename(user: ReturnType<typeof userEvent.setup>) {
    const projects = node(root, 'Projects');
    showTree([projects]);
    fake.on('rename_folder', ({ newName }) => `${root}/${String(newName)}`);
    const rendered = renderExplorer({ root });
    act(() => rendered.host.beginRenameFolder(projects.path));
    const input = screen.getByLabelText('Rename folder');
    expect((input as HTMLInputElement).value).toBe('Projects');
    expect(document.activeElement).toBe(input);
    await user.clear(input);
    return { ...rendered, input, projects };
  }

  it.each([
    ['its own name', 'Projects'],
    ['its own name with spaces around', '  Projects '],
    ['a blank name', '   '],
    ['a forbidden character', 'Pro/jects'],
  ])('sends nothing for %s when the input is left', async (_label, name) => {
    const user = userEvent.setup();
    const { host, input } = await startRename(user);
    await user.type(input, name);
    await user.click(byId('editor-stand-in'));
    expect(screen.queryByLabelText('Rename folder')).toBeNull();
    expect(fake.calls('rename_folder')).toEqual([]);
    expect(host.guardedMove).not.toHaveBeenCalled();
    expect(host.state.editingFolderPath).toBeNull();
  });

  it('keeps the input open and marked on Enter with an invalid name', async () => {
    const user = userEvent.setup();
    const { input } = await startRename(user);
    await user.type(input, 'a|b{Enter}');
    expect(hasClass(screen.getByLabelText('Rename folder'), 'invalid-entry')).toBe(true);
    await user.clear(input);
    await user.type(input, 'ab');
    expect(hasClass(input, 'invalid-entry')).toBe(false);
  });

  it('renames through the path gate and shows the new name without reading the tree', async () => {
    const user = userEvent.setup();
    const { host, input, projects } = await startRename(user);
    await user.type(input, ' Archive {Enter}');
    await waitFor(() => expect(screen.queryByLabelText('Rename folder')).toBeNull());
    expect(host.guardedMove).toHaveBeenCalledTimes(1);
    expect(host.guardedMove.mock.calls[0]?.[0]).toBe(projects.path);
    expect(fake.calls('rename_folder')).toEqual([
      { path: projects.path, new_name: 'Archive', newName: 'Archive' },
    ]);
    expect(rowByTitle('Archive').title).toBe('Archive');
    expect(screen.queryByText('Projects')).toBeNull();
    expect(fake.calls('read_tree')).toEqual([]);
  });

  it('commits once: leaving the input while the rename is in flight sends nothing more', async () => {
    const user = userEvent.setup();
    const { input, projects } = await startRename(user);
    let answer!: (path: string) => void;
    fake.on('rename_folder', () => new Promise((resolve) => (answer = resolve)));
    await user.type(input, 'Archive{Enter}');
    await user.click(byId('editor-stand-in'));
    await act(async () => answer(`${root}/Archive`));
    await waitFor(() => expect(screen.queryByLabelText('Rename folder')).toBeNull());
    expect(fake.calls('rename_folder').map((a) => a.path)).toEqual([projects.path]);
  });

  it('logs a refused rename and re-reads the tree so the old name shows', async () => {
    const user = userEvent.setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { input } = await startRename(user);
    fake.on('rename_folder', () => {
      throw new Error("A folder named 'Archive' already exists");
    });
    await user.type(input, 'Archive{Enter}');
    await waitFor(() => expect(screen.queryByLabelText('Rename folder')).toBeNull());
    expect(error).toHaveBeenCalledWith('renameFolder failed', "A folder named 'Archive' already exists");
    expect(fake.calls('read_tree')).toHaveLength(1);
    expect(rowByTitle('Projects')).toBeTruthy();
  });

  it('shows a refused rename in the alert until a rename succeeds', async () => {
    resetSaveNotice();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SaveNotice onRetry={() => {}} />);
    const user = userEvent.setup();
    const { host, input, projects } = await startRename(user);
    fake.on('rename_folder', () => {
      throw new Error("A folder named 'Archive' already exists");
    });
    await user.type(input, 'Archive{Enter}');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain("A folder named 'Archive' already exists");

    fake.on('rename_folder', ({ newName }) => `${root}/${String(newName)}`);
    act(() => host.beginRenameFolder(projects.path));
    const again = screen.getByLabelText('Rename folder');
    await user.clear(again);
    await user.type(again, 'Done{Enter}');
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});

describe('rows', () => {
  it('tells apart colliding titles within one list only', async () => {
    const user = userEvent.setup();
    const work = node(root, 'Work');
    const other = node(root, 'Other');
    const nodes = [
      work,
      other,
      node(work.path, 'Plan.penm', { display_title: 'Plan' }),
      node(work.path, 'plan 2.penm', { display_title: 'PLAN' }),
      node(work.path, 'Ideas'),
      node(work.path, 'ideas.penm', { display_title: 'Ideas' }),
      node(work.path, 'Solo.penm'),
      node(other.path, 'Solo.penm'),
    ];
    showTree(nodes);
    renderExplorer({ root });
    await user.click(rowByTitle('Work'));
    await user.click(rowByTitle('Other'));

    const shown = [...document.querySelectorAll('.file')].map((el) => el.textContent);
    expect(shown).toEqual(['Plan — Plan', 'PLAN — plan 2', 'Ideas — ideas', 'Solo', 'Solo']);
    const folder = screen.getByText('Ideas', { selector: '.folder-title' }).parentElement;
    expect(folder?.textContent).toBe('Ideas');
  });

  it('opening a folder makes it active and clears the highlight; closing makes the parent active', async () => {
    const user = userEvent.setup();
    const outer = node(root, 'Outer');
    const inner = node(outer.path, 'Inner');
    const note = node(outer.path, 'Note.penm');
    showTree([outer, inner, note]);
    const { host } = renderExplorer({ root });

    await user.click(rowByTitle('Outer'));
    expect(host.state.activeFolderPath).toBe(outer.path);
    expect(hasClass(rowByTitle('Outer').parentElement, 'folderOpen', 'activefileitem')).toBe(true);
    await user.click(rowByTitle('Note'));
    expect(hasClass(rowByTitle('Note'), 'activefileitem')).toBe(true);
    expect(host.state.activeFolderPath).toBe(outer.path);

    await user.click(rowByTitle('Inner'));
    expect(host.state.activeFolderPath).toBe(inner.path);
    expect(hasClass(rowByTitle('Note'), 'activefileitem')).toBe(false);
    await user.click(rowByTitle('Inner'));
    expect(host.state.activeFolderPath).toBe(outer.path);
    await user.click(rowByTitle('Outer'));
    expect(host.state.activeFolderPath).toBe(root);
    expect(screen.queryByText('Inner')).toBeNull();
  });

  it('a right-click on a closed folder opens it without selecting it', async () => {
    const user = userEvent.setup();
    const folder = node(root, 'Folder');
    showTree([folder, node(folder.path, 'Inside.penm')]);
    const { host } = renderExplorer({ root });

    await user.pointer({ keys: '[MouseRight]', target: rowByTitle('Folder') });
    expect(screen.getByText('Inside')).toBeTruthy();
    expect(host.state.activeFolderPath).toBeNull();
    expect(host.handleRightClick).toHaveBeenCalledTimes(1);
    expect(host.handleRightClick.mock.calls[0]?.slice(1)).toEqual(['folder', folder.path]);

    await user.pointer({ keys: '[MouseRight]', target: rowByTitle('Inside') });
    expect(host.handleRightClick.mock.calls[1]?.slice(1)).toEqual(['file', `${folder.path}/Inside.penm`]);
    await user.pointer({ keys: '[MouseRight]', target: document.querySelector('.fileexplorer')! });
    expect(host.handleRightClick.mock.calls[2]?.slice(1)).toEqual(['fileexplorer']);
    expect(host.handleRightClick).toHaveBeenCalledTimes(3);
  });

  it('logs a note that fails to open and keeps the page running', async () => {
    const user = userEvent.setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const note = node(root, 'Broken.penm');
    showTree([note]);
    const { host } = renderExplorer({ root });
    host.changeContent.mockRejectedValueOnce(new Error('No such file'));

    await user.click(rowByTitle('Broken'));
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(String(error.mock.calls[0]?.[0])).toContain('failed to open note');
  });

  it('carries accent colours as classes', () => {
    showTree([
      node(root, 'Red', { accent_color: 'coral' }),
      node(root, 'Plain', { accent_color: '' }),
      node(root, 'Blue.penm', { accent_color: 'cerulean' }),
      node(root, 'Grey.penm'),
    ]);
    renderExplorer({ root });
    expect(rowByTitle('Red').className).toBe('foldertitle fileitem coral');
    expect(rowByTitle('Plain').className).toBe('foldertitle fileitem');
    expect(rowByTitle('Blue').className).toBe('cerulean file fileitem');
    expect(rowByTitle('Grey').className).toBe('none file fileitem');
  });
});

describe('row animations', () => {
  it("plays the theme's row keyframes on the rows below the tree's top edge, 20 ms apart", async () => {
    const user = userEvent.setup();
    const animate = vi.fn();
    const cancel = vi.fn();
    Object.assign(HTMLElement.prototype, { animate, getAnimations: () => [{ cancel }] });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      const edge = this.classList.contains('fileexplorer') ? 100 : this.textContent === 'Above' ? 90 : 200;
      return { top: edge, bottom: edge } as DOMRect;
    });
    try {
      showTree([node(root, 'Above.penm'), node(root, 'One.penm'), node(root, 'Two')]);
      const { host } = renderExplorer({ root, activeTheme: 'Eclipse' });
      await act(() => ThemeRegistry.get('Eclipse')!.animations());

      await user.hover(byId('explorerDetector'));
      const wrappers = [...document.querySelectorAll('.filewrapper')];
      expect(animate.mock.contexts).toEqual([wrappers[1], wrappers[2]]);
      expect(animate.mock.calls.map(([frames, timing]) => [frames.length, timing.delay])).toEqual([
        [2, 0],
        [2, 20],
      ]);
      expect(animate.mock.calls[0]?.[0][0]).toMatchObject({ opacity: 0 });
      await user.unhover(byId('explorerDetector'));
      expect(animate.mock.calls[2]?.[0][0]).toMatchObject({ opacity: 1 });

      cancel.mockClear();
      act(() => host.setActiveTheme('Default'));
      expect(cancel).toHaveBeenCalledTimes(3);
      expect(wrappers.map((el) => (el as HTMLElement).style.animation)).toEqual(['none', 'none', 'none']);
    } finally {
      for (const key of ['animate', 'getAnimations']) Reflect.deleteProperty(HTMLElement.prototype, key);
    }
  });
});

describe('bars', () => {
  it('with the settings menu open, the folder and new buttons only close it; the trash button also opens the dialog', async () => {
    const user = userEvent.setup();
    fake.on('plugin:dialog|open', () => null);
    showTree([]);
    const { host } = renderExplorer({ root });

    for (const id of ['folder-button', 'folderplus-button', 'fileplus-button']) {
      act(() => host.setSettingsShown(true));
      expect(hasClass(byId('fileplus-button'), 'filebuttonShown')).toBe(false);
      expect(hasClass(document.querySelector('.middleNav'), 'settingsShown')).toBe(true);
      await user.click(byId(id));
      expect(host.state.settingsShown).toBe(false);
    }
    expect(fake.calls('plugin:dialog|open')).toEqual([]);
    expect(host.state.creatingFileParent).toBeNull();
    expect(hasClass(byId('fileplus-button'), 'filebuttonShown')).toBe(true);

    act(() => host.setSettingsShown(true));
    await user.click(screen.getByLabelText('Recently Deleted'));
    expect(host.state.settingsShown).toBe(false);
    expect(host.openRecentlyDeleted).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['answers', () => null],
    ['fails', () => Promise.reject(new Error('dialog refused'))],
  ])('the folder dialog holds priority 2 while open and returns to 0 when it %s', async (_label, answer) => {
    const user = userEvent.setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let close!: () => void;
    fake.on(
      'plugin:dialog|open',
      () => new Promise((resolve, reject) => (close = () => void Promise.resolve(answer()).then(resolve, reject))),
    );
    showTree([]);
    const { host } = renderExplorer({ root });
    const detector = byId('explorerDetector');

    await user.hover(detector);
    await user.click(byId('folder-button'));
    expect(fake.calls('plugin:dialog|open')).toEqual([{ directory: true }]);
    expect(host.state.explorerPriority).toBe(2);
    await user.unhover(detector);
    expect(host.state.explorerShown).toBe(true);
    expect(hasClass(document.querySelector('.explorer'), 'explorer-shown')).toBe(true);

    await act(async () => close());
    await waitFor(() => expect(host.state.explorerPriority).toBe(0));
    expect(host.state.explorerShown).toBe(true);
    expect(fake.calls('reconcile_tree')).toEqual([]);
    await user.hover(detector);
    await user.unhover(detector);
    expect(host.state.explorerShown).toBe(false);
  });

  it('choosing a root loads its tree and leaves the open note alone', async () => {
    const user = userEvent.setup();
    const other = '/elsewhere';
    fake.on('plugin:dialog|open', () => other);
    showTree([node(root, 'Old.penm')]);
    const { host } = renderExplorer({ root });
    await user.click(rowByTitle('Old'));
    tree = [node(other, 'New.penm')];

    await user.click(byId('folder-button'));
    await waitFor(() => expect(screen.getByText('New')).toBeTruthy());
    expect(fake.calls('reconcile_tree')).toEqual([{ root: other }]);
    expect(host.state.explorerFolder).toBe(other);
    expect(host.state.activeFolderPath).toBe(other);
    expect(host.changeContent).toHaveBeenCalledTimes(1);
    expect(fake.invoke.mock.calls.map(([cmd]) => cmd)).toEqual([
      'plugin:dialog|open',
      'reconcile_tree',
      'read_tree',
    ]);
  });

  it('asks to show on entering the hover zone and to hide on leaving it', async () => {
    const user = userEvent.setup();
    showTree([]);
    const { host } = renderExplorer({ root });
    const requests: [boolean, number][] = [];
    const stop = panelStore.subscribe(() =>
      requests.push([host.state.explorerShown, host.state.explorerPriority]),
    );
    await user.hover(byId('explorerDetector'));
    await user.unhover(byId('explorerDetector'));
    stop();
    expect(requests).toEqual([
      [true, 0],
      [false, 0],
    ]);
  });
});

describe('NewFileNotice', () => {
  it('points at the new-note button', () => {
    render(<NewFileNotice />);
    const notice = document.querySelector('.new-file-notice');
    expect(notice?.textContent).toBe('Click the  in the explorer (left) to get started!');
    expect(notice?.querySelector('svg.new-file-notice-fileplus')).not.toBeNull();
  });
});
