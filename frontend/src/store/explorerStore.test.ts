import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode, SortMode } from '../api/types';
import { type FakeBridge, installFakeBridge, removeBridge } from '../test/fakeBridge';
import { node } from '../test/explorerHarness';
import { resetPageStores } from '../test/resetPage';
import { resetSettingsStore } from '../utils/settingsCache';
import {
  changeOrder,
  chooseRoot,
  explorerStore,
  isOpen,
  openFolder,
  revealRestoredNote,
  rowRevealed,
  selectNote,
  setSettingsShown,
  startNewItem,
  toggleFolder,
} from './explorerStore';
import { resetTreeStore, setTree } from './treeStore';

let fake: FakeBridge;

beforeEach(() => {
  resetPageStores();
  resetTreeStore();
  resetSettingsStore();
  fake = installFakeBridge();
  fake.on('read_tree', () => []);
  fake.on('set_order', () => null);
  fake.on('plugin:store|load', () => 1);
  fake.on('plugin:store|set', () => null);
});

afterEach(() => removeBridge());

const state = () => explorerStore.get();
const setState = (change: Partial<ReturnType<typeof state>>) => explorerStore.set({ ...state(), ...change });

describe('the new-item row', () => {
  it.each([
    ['/v/given', '/v/active', '/v', '/v/given'],
    [undefined, '/v/active', '/v', '/v/active'],
    ['', '', 'C:\\v', 'C:\\v'],
    [undefined, null, 'C:\\v', 'C:\\v'],
  ])('parent %j, active %j, root %j opens the row under %j', (parent, active, root, expected) => {
    setState({ activeFolder: active, root });
    startNewItem(true, parent);
    expect(state().newItem).toEqual({ parent: expected, isDir: true, name: '' });
  });

  it('logs "no parent" and opens nothing without any folder', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    startNewItem(false);
    expect(log).toHaveBeenCalledWith('no parent');
    expect(state().newItem).toBeNull();
  });
});

describe('folders', () => {
  const outer = node('/v', 'Outer');
  const inner = node(outer.path, 'Inner');

  it('opening selects the folder and clears the highlight; closing selects its parent', () => {
    selectNote(`${outer.path}/Note.penm`, outer.path);
    toggleFolder(outer);
    expect([isOpen(state(), outer), state().activeFolder, state().selectedNote]).toEqual([true, outer.path, null]);
    toggleFolder(outer);
    expect([isOpen(state(), outer), state().activeFolder]).toEqual([false, '/v']);
    toggleFolder({ ...outer, parent: null });
    toggleFolder({ ...outer, parent: null });
    expect(state().activeFolder).toBe('');
  });

  it('a folder opened again shows its sub-folders closed', () => {
    toggleFolder(outer);
    toggleFolder(inner);
    toggleFolder(outer);
    toggleFolder(outer);
    expect([isOpen(state(), outer), isOpen(state(), inner)]).toEqual([true, false]);
  });

  it.each<[string, NoteNode]>([
    ['the folder under a new path (renamed, moved)', { ...outer, path: '/v/Renamed' }],
    ['another folder at the old path', { ...outer, id: outer.id + 1000 }],
  ])('%s starts closed', (_label, later) => {
    toggleFolder(outer);
    expect(isOpen(state(), later)).toBe(false);
  });

  it('a right-click opens a closed folder without selecting it, and leaves an open one open', () => {
    openFolder(outer);
    expect([isOpen(state(), outer), state().activeFolder]).toEqual([true, null]);
    openFolder(outer);
    expect(isOpen(state(), outer)).toBe(true);
  });
});

describe('the sort order', () => {
  it.each<[SortMode, SortMode, boolean]>([
    ['Alphabetical', 'Manual', false],
    ['Manual', 'Created', false],
    ['Alphabetical', 'Modified', true],
  ])('from %j to %j keeps the folders open: %s', async (from, to, kept) => {
    const folder = node('/v', 'F');
    setState({ order: from });
    toggleFolder(folder);
    await changeOrder(to);
    expect(state().order).toBe(to);
    expect(isOpen(state(), folder)).toBe(kept);
    expect(fake.calls('set_order')).toEqual([{ order: to }]);
  });

  it('the current mode sends nothing', async () => {
    setState({ order: 'Color' });
    await changeOrder('Color');
    expect(fake.calls('set_order')).toEqual([]);
    expect(fake.calls('read_tree')).toEqual([]);
  });
});

describe('the folder button', () => {
  it('with the settings menu open only closes it', async () => {
    fake.on('plugin:dialog|open', () => '/elsewhere');
    setSettingsShown(true);
    await chooseRoot();
    expect(state().settingsShown).toBe(false);
    expect(fake.calls('plugin:dialog|open')).toEqual([]);
  });
});

describe('a note restored from the trash', () => {
  it('opens the folders above it and asks for its row in view, keeping the highlight', () => {
    const a = node('/v', 'A');
    const b = node('/v/A', 'B');
    const restored = node('/v/A/B', 'n.penm');
    setTree([a, b, restored, node('/v', 'top.penm')], '/v');
    setState({ root: '/v', selectedNote: '/v/top.penm', activeFolder: '/v' });
    revealRestoredNote(restored.path);
    expect(isOpen(state(), a) && isOpen(state(), b)).toBe(true);
    expect(state().selectedNote).toBe('/v/top.penm');
    expect(state().activeFolder).toBe('/v');
    expect(state().reveal).toBe(restored.path);
    rowRevealed('/v/other');
    expect(state().reveal).toBe(restored.path);
    rowRevealed(restored.path);
    expect(state().reveal).toBeNull();
  });
});
