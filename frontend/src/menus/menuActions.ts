// What the context menus do. Each action runs with the values the menu was opened with,
// except the open note, which is read when the action runs (the user may
// have switched notes since, or its title edit may have renamed it). A failing step ends
// its action: later steps do not run, and a menu not yet closed stays open. Failures are
// logged, not shown.
import type { Editor } from '@tiptap/react';
import type {} from '@tiptap/extension-text-style';
import {
  deleteFile,
  deleteFolder,
  getParent,
  getTitle,
  readFile,
  setAccent,
} from '../api/commands';
import type { OpenNote } from '../notes/createOpenNote';
import { isWithin, samePath } from '../rules/paths';
import { writeHtml, writeText } from '../api/shell';
import { refreshTree, treeChanged } from '../store/treeStore';
import { resolveTextColor } from './textColors';
import { showWarning } from './warning';

/** What a menu acts through, fixed when it opens. */
export interface MenuShell {
  activeFolderPath: string | null;
  setActiveFolderPath(path: string | null): void;
  /** Creates nothing yet: starts the explorer's new-item row for a folder (true) or a note under `parent`. */
  createFileFolder(isDir: boolean, parent?: string): void;
  /** Starts the explorer's in-place rename of the folder. */
  beginRenameFolder(path: string): void;
  /** Despite its name, starts nothing: opens the first note of `folder`, else of the active folder. */
  startup(folder?: string): Promise<void>;
  /** Closes this context menu (any opening, not only a right click's). */
  closeRightClick(): void;
  setExplorerLocked(locked: boolean): void;
  setToolbarLocked(locked: boolean): void;
  /** The open note's path when the menu opened, or null. */
  openPathAtOpening: string | null;
  /** The open note, whose actions the items run. */
  note: MenuNote;
}

/** What the menus do with the open note. */
export type MenuNote = Pick<OpenNote, 'currentPath' | 'flush' | 'settleTitle' | 'guardedDelete' | 'onRestorePreviousVersion'>;

const TAG = '[RightClickMenu]';

function logFailure(what: string): (err: unknown) => void {
  return (err) => console.error(`${TAG} ${what} failed`, err);
}

/** Closes the menu and reads the tree again (not awaited): a command failed. */
function closeAndRefresh(shell: MenuShell): void {
  shell.closeRightClick();
  refreshTree().catch(logFailure('refreshTree'));
}

/** All the text of an HTML body, in document order, read from an inert document. */
export function plainTextOf(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return doc.documentElement.textContent ?? '';
}

/**
 * Where a row of the menu is now. A title edit of the open note, left without Enter, is
 * committed when the pointer leaves the field and may give the note a new file name: it
 * is settled first, and a menu opened on the open note then acts on its current path.
 */
export async function rowPathNow(path: string, shell: MenuShell): Promise<string> {
  await shell.note.settleTitle();
  if (!samePath(path, shell.openPathAtOpening)) return path;
  return shell.note.currentPath() ?? path;
}

export async function copyTitle(row: string, shell: MenuShell): Promise<void> {
  const path = await rowPathNow(row, shell);
  const title = await getTitle(path);
  writeText(title).catch(logFailure('clipboard write'));
  shell.closeRightClick();
}

export async function copyContent(row: string, shell: MenuShell): Promise<void> {
  const path = await rowPathNow(row, shell);
  // The open note's last keystrokes may still wait for their save.
  if (samePath(shell.note.currentPath(), path)) await shell.note.flush();
  const html = await readFile(path);
  const text = plainTextOf(html);
  try {
    await writeHtml(html, text);
  } catch (err) {
    console.error(`${TAG} HTML clipboard write failed; writing plain text`, err);
    await writeText(text);
  }
  shell.closeRightClick();
}

export async function moveNoteToTrash(row: string, shell: MenuShell): Promise<void> {
  const path = await rowPathNow(row, shell);
  await shell.note.guardedDelete(path, false, async () => {
    await deleteFile(path);
  });
  treeChanged({ kind: 'remove', path });
  shell.startup().catch(logFailure('startup'));
  shell.closeRightClick();
}

export const folderWarning = {
  main_warning: 'Delete this folder?',
  sub_warning: 'It and all of its notes will move to Recently Deleted.',
  options: [
    { label: 'Cancel', bool: false },
    { label: 'Delete', bool: true, color: '#FF4F4F' },
  ],
} as const;

export async function moveFolderToTrash(path: string, shell: MenuShell): Promise<void> {
  shell.closeRightClick();
  if ((await showWarning(folderWarning)) !== true) return;
  // A retitle of a note inside the folder finishes before the folder goes.
  await shell.note.settleTitle();
  let parent: string | undefined;
  await shell.note.guardedDelete(path, true, async () => {
    // The active folder goes with the folder: its parent takes over before the delete.
    if (isWithin(shell.activeFolderPath, path)) {
      parent = await getParent(path);
      shell.setActiveFolderPath(parent);
    }
    await deleteFolder(path);
  });
  treeChanged({ kind: 'remove', path });
  shell.startup(parent).catch(logFailure('startup'));
  shell.closeRightClick();
}

/** The colour row of a note or a folder: sets the row's accent colour ("" clears it). */
export async function setRowAccent(row: string, title: string, shell: MenuShell): Promise<void> {
  try {
    const path = await rowPathNow(row, shell);
    await setAccent(path, title);
    treeChanged({ kind: 'accent', path, color: title });
  } catch (err) {
    console.error('setAccent failed', err);
    closeAndRefresh(shell);
    return;
  }
  shell.closeRightClick();
}

/** The editor's colour row: colours the selected text, or removes its colour for "". */
export function setSelectionColor(editor: Editor, title: string, shell: MenuShell): void {
  const value = resolveTextColor(title);
  if (value === '') editor.chain().focus().unsetColor().run();
  else editor.chain().focus().setColor(value).run();
  shell.closeRightClick();
}
