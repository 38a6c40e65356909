// Test host for the explorer: the page's stores as a fresh page has them, an open note
// whose operations are mocks, and the explorer's state read back from the stores in the
// terms the tests ask about.
import { render } from '@testing-library/react';
import { vi } from 'vitest';
import type { NoteNode, SortMode } from '../api/types';
import { Explorer } from '../explorer/Explorer';
import { menuStore } from '../menus/menuStore';
import { NoteContext } from '../notes/noteContext';
import type { OpenNote } from '../notes/createOpenNote';
import { recentlyDeletedStore } from '../store/recentlyDeletedStore';
import { applyTheme } from '../settings/displaySettings';
import { beginRename, explorerStore, setSettingsShown } from '../store/explorerStore';
import { createStore } from '../store/createStore';
import { panelStore } from '../store/panelStore';
import { resetPageStores } from './resetPage';

export interface HostState {
  explorerFolder: string | null;
  activeFolderPath: string | null;
  creatingFileParent: string | null;
  creatingDir: boolean;
  newFileName: string;
  editingFolderPath: string | null;
  settingsShown: boolean;
  explorerShown: boolean;
  explorerPriority: number;
}

export interface HostOptions {
  root: string;
  currentOrder?: SortMode;
  activeTheme?: string;
}

type Opened = [null, string, ...string[]];

export interface Host {
  readonly state: HostState;
  changeContent: ReturnType<typeof vi.fn<(path: string) => Promise<void>>>;
  guardedMove: ReturnType<typeof vi.fn<OpenNote['guardedMove']>>;
  /** Called each time the Recently Deleted dialog is asked for. */
  openRecentlyDeleted: ReturnType<typeof vi.fn<() => void>>;
  /** Called with each context menu opened: no event, the target kind and its path. */
  handleRightClick: ReturnType<typeof vi.fn<(...opened: Opened) => void>>;
  /** Set from outside, as the folder's context menu does. */
  beginRenameFolder: (path: string) => void;
  setSettingsShown: (shown: boolean) => void;
  setActiveTheme: (key: string) => void;
}

function hostState(): HostState {
  const explorer = explorerStore.get();
  const panels = panelStore.get();
  return {
    explorerFolder: explorer.root,
    activeFolderPath: explorer.activeFolder,
    creatingFileParent: explorer.newItem?.parent ?? null,
    creatingDir: explorer.newItem?.isDir ?? false,
    newFileName: explorer.newItem?.name ?? '',
    editingFolderPath: explorer.rename?.path ?? null,
    settingsShown: explorer.settingsShown,
    explorerShown: panels.explorerShown,
    explorerPriority: panels.explorerPriority,
  };
}

/** An open note with no note open, whose operations are the given mocks. */
export function fakeNote(over: Partial<OpenNote> = {}): OpenNote {
  return {
    editor: createStore(null),
    currentPath: () => null,
    changeContent: vi.fn(async () => {}),
    guardedMove: vi.fn((_path: string, op: () => Promise<string>) => op()),
    guardedDelete: vi.fn((_p: string, _d: boolean, op: () => Promise<void>) => op()),
    settleTitle: vi.fn(async () => {}),
    flush: vi.fn(async () => {}),
    ...over,
  } as unknown as OpenNote;
}

// The listeners of the last host; the next host removes them.
let unsubscribe: (() => void)[] = [];

export function renderExplorer(options: HostOptions) {
  for (const remove of unsubscribe) remove();
  resetPageStores();
  explorerStore.set({ ...explorerStore.get(), root: options.root, order: options.currentOrder ?? 'Alphabetical' });
  if (options.activeTheme) applyTheme(options.activeTheme);

  const host: Host = {
    get state() {
      return hostState();
    },
    // Opening a note moves the focus into the editor.
    changeContent: vi.fn(async () => {
      document.getElementById('editor-stand-in')?.focus();
    }),
    guardedMove: vi.fn((_path: string, op: () => Promise<string>) => op()),
    openRecentlyDeleted: vi.fn(),
    handleRightClick: vi.fn(),
    beginRenameFolder: beginRename,
    setSettingsShown,
    setActiveTheme: applyTheme,
  };
  unsubscribe = [
    menuStore.subscribe(() => {
      const opening = menuStore.get();
      if (opening) host.handleRightClick(null, opening.kind, ...(opening.target === null ? [] : [opening.target]));
    }),
    recentlyDeletedStore.subscribe(() => {
      if (!recentlyDeletedStore.get()) return;
      host.openRecentlyDeleted();
      recentlyDeletedStore.set(false);
    }),
  ];
  const note = fakeNote({ changeContent: host.changeContent, guardedMove: host.guardedMove });

  const result = render(
    <NoteContext.Provider value={note}>
      <Explorer />
      <button id="editor-stand-in" type="button" />
    </NoteContext.Provider>,
  );
  return { host, ...result };
}

let nextId = 1;

/** A node under `parent` (normalised); a note when `name` ends in ".penm". */
export function node(parent: string, name: string, extra: Partial<NoteNode> = {}): NoteNode {
  const isDir = !name.endsWith('.penm');
  const title = isDir ? name : name.slice(0, -'.penm'.length);
  return {
    id: nextId++,
    path: `${parent}/${name}`,
    title,
    is_dir: isDir,
    parent,
    accent_color: null,
    display_title: title,
    modified_at: 0,
    created_at: 0,
    sort_index: null,
    ...extra,
  };
}
