// Creating notes and folders from the explorer's new-item row.
import { createDirectory, createNote } from '../api/commands';
import { validateTitle } from '../rules/titleRules';
import { refreshLevel, treeChanged } from './treeStore';
import { errorMessage } from '../utils/errors';
import { cleanFolderName, refusedFolderName } from '../rules/folderNames';

export interface CommitNewItemDeps {
  /** Opens the note and focuses the editor; rejects when the note cannot be read. */
  changeContent: (path: string) => Promise<void>;
  /**
   * Holds the keys typed from now on until the answered function is called, so that what
   * is typed after the Enter that names a note reaches the note once it opens.
   */
  holdKeys?: () => () => void;
  /** Called once the new folder is listed, with its path. */
  onFolderMade?: (path: string) => void;
  /** Called once the new note is open. */
  onNoteOpened: (path: string) => void;
  /** Closes the row. */
  close: () => void;
}

/**
 * Creates the folder or note typed into the new-item row under `parent` and shows it in
 * the tree. The row closes in every case; a failure is logged and nothing is retried.
 */
export async function commitNewItem(
  isDir: boolean,
  parent: string,
  typed: string,
  deps: CommitNewItemDeps,
): Promise<void> {
  try {
    const name = typed.trim();
    if (name === '') return;
    if (isDir) {
      const cleaned = cleanFolderName(name);
      if (cleaned === '') return;
      const refused = refusedFolderName(cleaned);
      if (refused) {
        console.warn(`[explorer] folder "${cleaned}" not created: ${refused}`);
        return;
      }
      const path = `${parent}/${cleaned}`;
      await createDirectory(path);
      // The command answers nothing of the folder: its level is listed again.
      await refreshLevel(parent);
      deps.onFolderMade?.(path);
    } else {
      // The back end keeps the name as the note's display title in its header; a title
      // the title field would refuse must not be stored either.
      const verdict = validateTitle(name);
      if (verdict.kind === 'structural') {
        console.warn(`[explorer] note not created: ${verdict.message}`);
        return;
      }
      const release = deps.holdKeys?.();
      try {
        const node = await createNote(parent, name);
        treeChanged({ kind: 'place', node });
        await deps.changeContent(node.path);
        deps.onNoteOpened(node.path);
      } finally {
        release?.();
      }
    }
  } catch (err) {
    console.error(errorMessage(err) || 'Failed to create file');
  } finally {
    deps.close();
  }
}
