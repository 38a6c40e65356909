// The explorer's state as one store: its root, the active folder, the highlighted note,
// the open folders, the new-item row, the folder renamed in place, the settings menu and
// the sort order, with the actions that change them. Rows and menus call the actions;
// components read the state through `useExplorer`.
import { renameFolder, setOrder } from '../api/commands';
import { openDialog } from '../api/shell';
import type { NoteNode, SortMode } from '../api/types';
import { isValidFolderName, lastSegment } from '../rules/folderNames';
import { commitNewItem as commitNewItemWith } from './newItem';
import { isWithin, normalizePath, parentOf, samePath } from '../rules/paths';
import { clearRenameFailure, reportRenameFailure } from './saveProblems';
import { stripControlChars } from '../rules/titleRules';
import { errorMessage } from '../utils/errors';
import { saveSort } from '../utils/settingsCache';
import { createStore, useStore } from './createStore';
import { changeExplorer, releaseExplorer } from './panelStore';
import { childrenOf, loadRoot, refreshTree, setListingOrder, treeChanged, treeStore } from './treeStore';

/** The row in which a new folder or note is named. */
export interface NewItem {
  /** The folder it goes into. */
  parent: string;
  isDir: boolean;
  /** What has been typed, without control characters. */
  name: string;
}

/** A folder's name being edited in place. */
export interface FolderRename {
  path: string;
  /** What has been typed, uncleaned. */
  name: string;
  /** The typed name is not a valid folder name. */
  invalid: boolean;
}

export interface ExplorerState {
  /** The explorer root in the form the back end or the folder dialog gave it. */
  root: string | null;
  /** The folder new items go into when none is named. */
  activeFolder: string | null;
  /** The highlighted note row; it follows clicks only. */
  selectedNote: string | null;
  /**
   * The open folders: each path with the id of the folder opened there. A folder that
   * takes another path (renamed, moved) or another folder at the same path starts closed.
   */
  openFolders: ReadonlyMap<string, number>;
  newItem: NewItem | null;
  rename: FolderRename | null;
  settingsShown: boolean;
  /** The sort mode; unset until start-up loads it. */
  order: SortMode | undefined;
  /** The id of the row being dragged; its row stays rendered wherever the list scrolls. */
  dragging: number | null;
  /** The path of a row to scroll into view once it is listed (an item just made or restored). */
  reveal: string | null;
}

const initialState: ExplorerState = {
  root: null,
  activeFolder: null,
  selectedNote: null,
  openFolders: new Map(),
  newItem: null,
  rename: null,
  settingsShown: false,
  order: undefined,
  dragging: null,
  reveal: null,
};

export const explorerStore = createStore<ExplorerState>(initialState);

function patch(change: Partial<ExplorerState>): void {
  explorerStore.update((state) => ({ ...state, ...change }));
}

export function useExplorer<T>(select: (state: ExplorerState) => T): T {
  return useStore(explorerStore, select);
}

/** The open note as the explorer's actions need it. */
export interface ExplorerNoteHost {
  /** Opens a note and focuses the editor; rejects when the note cannot be opened. */
  changeContent(path: string): Promise<void>;
  /** Holds the keys typed from now on for the note about to open (see `OpenNote`). */
  holdKeys?(): () => void;
  /** Runs `op`, which gives `path` a new place or name, under the open note's path gate. */
  guardedMove(path: string, op: () => Promise<string>): Promise<string>;
}

// ---- Root, active folder, highlight -------------------------------------------------------

export function setRoot(root: string | null): void {
  patch({ root });
}

export function setActiveFolder(path: string | null): void {
  patch({ activeFolder: path });
}

/** A click on a note row: it is highlighted and its folder becomes the active one. */
export function selectNote(path: string, parent: string | null): void {
  patch({ selectedNote: path, activeFolder: parent });
}

/** Makes `path` the active folder (the empty text: none) and clears the highlight. */
export function selectFolder(path: string): void {
  patch({ activeFolder: path, selectedNote: null });
}

// ---- Folders ------------------------------------------------------------------------------

export function isOpen(state: ExplorerState, folder: NoteNode): boolean {
  return state.openFolders.get(folder.path) === folder.id;
}

// A folder opens with its sub-folders closed, as they were when it was closed.
function opened(state: ExplorerState, folder: NoteNode): Map<string, number> {
  const next = new Map<string, number>();
  for (const [path, id] of state.openFolders) {
    if (path === folder.path || !isWithin(path, folder.path)) next.set(path, id);
  }
  next.set(folder.path, folder.id);
  return next;
}

/** A click on a folder's title: opening selects it, closing selects its parent. */
export function toggleFolder(folder: NoteNode): void {
  const state = explorerStore.get();
  if (isOpen(state, folder)) {
    const openFolders = new Map(state.openFolders);
    openFolders.delete(folder.path);
    explorerStore.set({ ...state, openFolders });
    selectFolder(folder.parent ?? '');
  } else {
    explorerStore.set({ ...state, openFolders: opened(state, folder) });
    selectFolder(folder.path);
  }
}

/** Opens a closed folder without selecting it (a right-click on its title). */
export function openFolder(folder: NoteNode): void {
  const state = explorerStore.get();
  if (!isOpen(state, folder)) explorerStore.set({ ...state, openFolders: opened(state, folder) });
}

// ---- The new-item row ---------------------------------------------------------------------

/**
 * Opens the new-item row under `parent`, else under the active folder, else under the
 * root (the first that is not empty).
 */
export function startNewItem(isDir: boolean, parent?: string | null): void {
  const state = explorerStore.get();
  const target = parent || state.activeFolder || state.root;
  if (!target) {
    console.log('no parent');
    return;
  }
  patch({ newItem: { parent: target, isDir, name: '' } });
}

export function typeNewItemName(text: string): void {
  const item = explorerStore.get().newItem;
  if (item) patch({ newItem: { ...item, name: stripControlChars(text) } });
}

export function closeNewItem(): void {
  patch({ newItem: null });
}

/**
 * Creates what the new-item row names under `parent`; a new note is opened and
 * highlighted. The row closes in every case.
 */
export async function commitNewItem(parent: string, note: ExplorerNoteHost): Promise<void> {
  const item = explorerStore.get().newItem;
  await commitNewItemWith(item?.isDir ?? false, parent, item?.name ?? '', {
    changeContent: (path) => note.changeContent(path),
    holdKeys: note.holdKeys && (() => note.holdKeys!()),
    onNoteOpened: (path) => {
      selectNote(path, parent);
      revealRow(path);
    },
    onFolderMade: revealRow,
    close: closeNewItem,
  });
}

/** Scrolls the row of `path` into view once it is listed. */
export function revealRow(path: string): void {
  patch({ reveal: normalizePath(path) });
}

/** The row of `path` has been brought into view. */
export function rowRevealed(path: string): void {
  if (explorerStore.get().reveal === path) patch({ reveal: null });
}

/**
 * A note restored from the trash: the folders above it open and its row is scrolled
 * into view. The highlight and the active folder stay as they were: they follow the
 * user's clicks, not the notes the page opens by itself.
 */
export function revealRestoredNote(path: string): void {
  const at = normalizePath(path);
  const state = explorerStore.get();
  const above: string[] = [];
  for (let p = parentOf(at); p !== null && p !== treeStore.topKey && !samePath(p, state.root); p = parentOf(p)) {
    above.unshift(p);
  }
  const openFolders = new Map(state.openFolders);
  for (const folder of above) {
    const node = childrenOf(parentOf(folder)).find((n) => n.is_dir && n.path === folder);
    if (!node) break;
    openFolders.set(node.path, node.id);
  }
  patch({ openFolders, reveal: at });
}

// ---- Renaming a folder in place -----------------------------------------------------------

/** Shows the rename input on the folder's title, starting from its current name. */
export function beginRename(path: string): void {
  patch({ rename: { path, name: lastSegment(path), invalid: false } });
}

export function typeRename(text: string): void {
  const rename = explorerStore.get().rename;
  if (rename) patch({ rename: { ...rename, name: text, invalid: !isValidFolderName(text) } });
}

export function endRename(): void {
  patch({ rename: null });
}

/**
 * Renames the folder to the typed name through the open note's path gate and shows it
 * renamed. An empty, unchanged or invalid name ends the rename without a command; a
 * refusal is logged, shown until a rename succeeds, and the tree read again. The rename
 * ends in every case.
 */
export async function commitRename(path: string, note: ExplorerNoteHost): Promise<void> {
  const newName = (explorerStore.get().rename?.name ?? '').trim();
  if (newName === '' || newName === lastSegment(path) || !isValidFolderName(newName)) {
    endRename();
    return;
  }
  try {
    const to = await note.guardedMove(path, () => renameFolder(path, newName));
    clearRenameFailure();
    treeChanged({ kind: 'move', from: path, to, rename: true });
    endRename();
    return;
  } catch (err) {
    console.error('renameFolder failed', errorMessage(err) || err);
    reportRenameFailure(err);
  }
  // The tree shows what the back end holds again.
  try {
    await refreshTree();
  } catch (err) {
    console.error('[explorer] tree refresh after rename failed', err);
  } finally {
    endRename();
  }
}

/** A drag of the row with that id starts (or, with null, ends). */
export function setDragging(id: number | null): void {
  patch({ dragging: id });
}

// ---- The bars -----------------------------------------------------------------------------

export function setSettingsShown(shown: boolean): void {
  patch({ settingsShown: shown });
}

/**
 * The folder button: asks for another root in the native dialog, holding the explorer on
 * screen meanwhile, and shows the chosen folder's tree. The open note stays open.
 */
export async function chooseRoot(): Promise<void> {
  if (explorerStore.get().settingsShown) {
    setSettingsShown(false);
    return;
  }
  if (!changeExplorer(true, 2)) return;
  let chosen: string | null = null;
  try {
    chosen = await openDialog({ directory: true });
  } catch (err) {
    console.error('[explorer] folder dialog failed', err);
  } finally {
    releaseExplorer();
  }
  if (!chosen) return;
  patch({ root: chosen, activeFolder: chosen });
  try {
    await loadRoot(chosen);
  } catch (err) {
    console.error('folder-pick tree load failed', err);
  }
}

/**
 * Changes the sort mode: stores it, sends it and lists the tree in it. Nothing happens
 * for the current mode. Switching to or from Manual wraps the rows anew, so every folder
 * starts closed again. A failure is not reported: the mode stays chosen.
 */
export async function changeOrder(mode: SortMode): Promise<void> {
  const state = explorerStore.get();
  if (mode === state.order) return;
  saveSort(mode).catch((err: unknown) => console.error('[app] saving the sort order failed', err));
  const rewrapped = (mode === 'Manual') !== (state.order === 'Manual');
  explorerStore.set({
    ...state,
    order: mode,
    openFolders: rewrapped ? new Map() : state.openFolders,
  });
  try {
    await setOrder(mode);
    setListingOrder(mode);
    await refreshTree();
  } catch {
    // Not reported: the next read lists the mode.
  }
}
