import { cleanup, fireEvent, render } from '@testing-library/react';
import type { Editor } from '@tiptap/react';
import { afterEach, beforeEach, describe, expect, it, type Mocked, vi } from 'vitest';
import { resetTreeStore, setTree } from '../store/treeStore';
import { type FakeBridge, installFakeBridge, removeBridge } from '../test/fakeBridge';
import type { MenuNote, MenuShell } from './menuActions';
import type { MenuOpening } from './menuStore';
import { noteMenuTitle, RightClickMenu, type RightClickMenuProps } from './RightClickMenu';
import { resetWarning } from './warning';

const ROOT = '/home/u/vault';
let fake: FakeBridge;
let shell: Mocked<MenuShell>;
let note: Mocked<MenuNote>;
let openNote: string | null;

beforeEach(() => {
  fake = installFakeBridge();
  fake.on('read_tree', () => []);
  resetTreeStore();
  setTree([], ROOT);
  openNote = null;
  note = {
    currentPath: vi.fn(() => openNote),
    flush: vi.fn(async () => {}),
    settleTitle: vi.fn(async () => {}),
    guardedDelete: vi.fn(async (_p: string, _d: boolean, op: () => Promise<void>) => op()),
    onRestorePreviousVersion: vi.fn(async () => 'restored' as const),
  };
  shell = {
    activeFolderPath: `${ROOT}/Work`,
    setActiveFolderPath: vi.fn(),
    createFileFolder: vi.fn(),
    beginRenameFolder: vi.fn(),
    startup: vi.fn(async () => {}),
    closeRightClick: vi.fn(),
    setExplorerLocked: vi.fn(),
    setToolbarLocked: vi.fn(),
    openPathAtOpening: null,
    note,
  };
});

afterEach(() => {
  cleanup();
  removeBridge();
  resetWarning();
});

function open(kind: string, target?: string, editor: Editor | null = null) {
  const opening: MenuOpening = {
    key: 1,
    kind,
    target: target ?? null,
    x: 40,
    y: 60,
    activeFolder: shell.activeFolderPath,
    openPath: shell.openPathAtOpening,
  };
  const props: RightClickMenuProps = { opening, shell, editor };
  const view = render(<RightClickMenu {...props} />);
  const menu = view.container.querySelector<HTMLElement>('.contextmenu');
  const labels = menu ? [...menu.querySelectorAll('.contextmenu-item-label')].map((e) => e.textContent) : [];
  const click = (label: string) => {
    const el = [...view.container.querySelectorAll<HTMLElement>('.contextmenu-btn')].find(
      (e) => e.textContent === label,
    );
    fireEvent.click(el!);
  };
  const rerender = (p: Partial<MenuOpening>) =>
    view.rerender(<RightClickMenu {...props} opening={{ ...opening, ...p }} />);
  return { view, menu, labels, click, rerender };
}

describe('noteMenuTitle', () => {
  it.each([
    ['/home/u/vault/Work/Plan.penm', 'Plan'],
    ['C:\\Users\\me\\Work\\Plan.penm', 'Plan'],
    ['C:\\Users\\me/Work\\Plan.penm', 'Work\\Plan'],
    ['/v/archive.penm.penm', 'archive.penm'],
    ['/v/Plan', 'Plan'],
  ])('%s → %s', (path, title) => {
    expect(noteMenuTitle(path)).toBe(title);
  });
});

describe('RightClickMenu', () => {
  it('shows the note menu with its file name, colour row and items, and locks the explorer', () => {
    const { menu, labels } = open('file', `${ROOT}/Work/Plan.penm`);
    expect(menu!.querySelector('.contextmenu-title')!.textContent).toBe('Plan');
    expect(menu!.querySelectorAll('.color-wrapper .color-item')).toHaveLength(5);
    expect(labels).toEqual(['Copy Title', 'Copy Content', 'Restore Previous Version', 'Move to Trash']);
    expect(menu!.style.left).toBe('40px');
    expect(menu!.style.top).toBe('60px');
    expect(shell.setExplorerLocked).toHaveBeenCalledWith(true);
    expect(shell.setToolbarLocked).not.toHaveBeenCalled();
  });

  it('shows the folder menu with the trash class on its last item', () => {
    const { menu, labels } = open('folder', 'C:\\Users\\me\\Work');
    expect(menu!.querySelector('.contextmenu-title')!.textContent).toBe('Work');
    expect(labels).toEqual(['New Folder', 'New File', 'Rename Folder', 'Move to Trash']);
    expect(menu!.querySelector('.trash')!.className).toBe('contextmenu-item contextmenu-btn trash bottomButton');
    expect(menu!.querySelector('.color-wrapper')).not.toBeNull();
    expect(shell.setExplorerLocked).toHaveBeenCalledWith(true);
  });

  it('shows the tree-area menu without a colour row', () => {
    const { menu, labels } = open('fileexplorer');
    expect(menu!.querySelector('.contextmenu-title')!.textContent).toBe('Files');
    expect(labels).toEqual(['New Folder', 'New File']);
    expect(menu!.querySelector('.color-wrapper')).toBeNull();
    expect(shell.setExplorerLocked).toHaveBeenCalledWith(true);
  });

  it('shows the editor menu as a colour row alone and leaves the locks', () => {
    const editor = { chain: vi.fn() } as unknown as Editor;
    const { menu, labels } = open('noteeditor', undefined, editor);
    expect(menu!.querySelector('.contextmenu-title')!.textContent).toBe('Note');
    expect(labels).toEqual([]);
    expect(menu!.querySelector('.color-wrapper')).not.toBeNull();
    expect(shell.setExplorerLocked).not.toHaveBeenCalled();
    expect(shell.setToolbarLocked).not.toHaveBeenCalled();
  });

  it.each([
    ['format bold-button', undefined, null, [], [false]],
    ['file', undefined, null, [false], [false]],
    ['folder', '', null, [false], [false]],
    ['noteeditor', undefined, null, [false], [false]],
    ['unknown', undefined, null, [false], [false]],
  ])('shows nothing for %j (path %j) and unlocks', (type, path, editor, explorer, toolbar) => {
    const { view } = open(type, path, editor);
    expect(view.container.innerHTML).toBe('');
    expect(shell.setExplorerLocked.mock.calls.map(([v]) => v)).toEqual(explorer);
    expect(shell.setToolbarLocked.mock.calls.map(([v]) => v)).toEqual(toolbar);
  });

  it('starts new items and the rename with the folder’s path, then closes', () => {
    const path = `${ROOT}/Work`;
    const { click } = open('folder', path);
    click('New Folder');
    click('New File');
    click('Rename Folder');
    expect(shell.createFileFolder.mock.calls).toEqual([
      [true, path],
      [false, path],
    ]);
    expect(shell.beginRenameFolder).toHaveBeenCalledWith(path);
    expect(shell.closeRightClick).toHaveBeenCalledTimes(3);
  });

  it('starts new items in the active folder from the tree area', () => {
    const { click } = open('fileexplorer');
    click('New File');
    expect(shell.createFileFolder).toHaveBeenCalledWith(false, `${ROOT}/Work`);
    expect(shell.closeRightClick).toHaveBeenCalledTimes(1);
  });

  it('reads the open note when Copy Content runs, not when the menu opened', async () => {
    const path = `${ROOT}/Work/Plan.penm`;
    fake.on('read_file', () => '<p>a</p>');
    fake.on('plugin:clipboard-manager|write_html', () => null);
    openNote = `${ROOT}/Other.penm`;
    const { click } = open('file', path);
    openNote = path; // the user opened this note while the menu stayed open
    click('Copy Content');
    await vi.waitFor(() => expect(shell.closeRightClick).toHaveBeenCalled());
    expect(note.flush).toHaveBeenCalledTimes(1);
    expect(note.flush.mock.invocationCallOrder[0]).toBeLessThan(
      fake.invoke.mock.invocationCallOrder[fake.invoke.mock.calls.findIndex(([c]) => c === 'read_file')]!,
    );
  });

  it('keeps the menu it opened with when its props change', () => {
    const { rerender, view } = open('file', `${ROOT}/Work/Plan.penm`);
    rerender({ target: `${ROOT}/Other.penm`, kind: 'fileexplorer' });
    expect(view.container.querySelector('.contextmenu-title')!.textContent).toBe('Plan');
  });

  it('colours the row from its colour row and stops the click there', async () => {
    fake.on('set_accent', () => null);
    const outer = vi.fn();
    const { view } = open('folder', `${ROOT}/Work`);
    document.body.addEventListener('click', outer);
    fireEvent.click(view.container.querySelector('.color-item[title="emerald"]')!);
    await vi.waitFor(() => expect(shell.closeRightClick).toHaveBeenCalled());
    expect(fake.calls('set_accent')).toEqual([
      { path: `${ROOT}/Work`, accent_color: 'emerald', accentColor: 'emerald' },
    ]);
    expect(outer).not.toHaveBeenCalled();
    document.body.removeEventListener('click', outer);
  });

  it('logs a failing action and keeps the menu open', async () => {
    fake.on('get_title', () => {
      throw new Error('Query returned no rows');
    });
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { click } = open('file', `${ROOT}/Plan.penm`);
    click('Copy Title');
    await vi.waitFor(() => expect(err).toHaveBeenCalled());
    expect(shell.closeRightClick).not.toHaveBeenCalled();
  });
});

describe('Restore Previous Version', () => {
  const NOTE = `${ROOT}/Work/Plan.penm`;

  it('runs the open note’s restore flow to its end, then closes', async () => {
    let finish!: () => void;
    note.onRestorePreviousVersion.mockImplementation(
      () => new Promise((resolve) => (finish = () => resolve('restored'))),
    );
    const { click } = open('file', NOTE);
    click('Restore Previous Version');
    await vi.waitFor(() => expect(note.onRestorePreviousVersion).toHaveBeenCalledWith(NOTE));
    expect(shell.closeRightClick).not.toHaveBeenCalled();
    finish();
    await vi.waitFor(() => expect(shell.closeRightClick).toHaveBeenCalledTimes(1));
  });

  it('stays open when the flow fails without reporting it', async () => {
    note.onRestorePreviousVersion.mockRejectedValue(new Error('read failed'));
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { click } = open('file', NOTE);
    click('Restore Previous Version');
    await vi.waitFor(() =>
      expect(err).toHaveBeenCalledWith(
        '[RightClickMenu] Restore Previous Version failed',
        expect.objectContaining({ message: 'read failed' }),
      ),
    );
    expect(shell.closeRightClick).not.toHaveBeenCalled();
  });

  it('of the open note after a title edit left without Enter, restores its new path', async () => {
    const RENAMED = `${ROOT}/Work/Roadmap.penm`;
    const log: string[] = [];
    openNote = NOTE;
    shell.openPathAtOpening = NOTE;
    note.settleTitle.mockImplementation(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      log.push('title settled');
      openNote = RENAMED;
    });
    note.onRestorePreviousVersion.mockImplementation(async (p) => (log.push(`restore ${p}`), 'restored'));
    shell.closeRightClick.mockImplementation(() => void log.push('close'));
    const { click } = open('file', NOTE);
    click('Restore Previous Version');
    await vi.waitFor(() => expect(log).toEqual(['title settled', `restore ${RENAMED}`, 'close']));
  });
});
