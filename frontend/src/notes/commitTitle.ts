// Committing the title field: a changed, valid title retitles the note through the back
// end, which may give the file a new name; the open note then follows its new path.
import type { NoteNode } from '../api/types';
import { parentOf } from '../rules/paths';
import type { HoldOptions, SetActiveOptions } from './saveController';
import { validateTitle } from '../rules/titleRules';

export interface CommitTitleDeps {
  /** The open note's path, read when needed (it changes while a call waits). */
  currentPath: () => string | null;
  editingTitle: string;
  committedTitle: string;
  /** The save controller's path gate: writes the pending text, then holds saves. */
  holdSaves: <T>(options: HoldOptions, run: () => Promise<T>) => Promise<T>;
  recordMove: (from: string, to: string) => void;
  /** The controller's mark of the moves so far, and a path carried through later ones. */
  moveMark: () => number;
  followMoves: (path: string, mark: number) => string;
  setTitle: (path: string, title: string) => Promise<NoteNode>;
  setCurrentNote: (path: string, options: SetActiveOptions) => Promise<unknown>;
  applyTitle: (title: string) => void;
  /** Shows the retitled note in the tree, as the back end answered it. */
  showRetitled: (node: NoteNode) => void;
  onStructural: (message: string) => void;
  onError: (err: unknown) => void;
  onCommitted: () => void;
}

export type CommitResult = 'noop' | 'structural' | 'error' | 'renamed';

export async function commitTitle(deps: CommitTitleDeps): Promise<CommitResult> {
  const trimmed = deps.editingTitle.trim();
  if (trimmed === deps.committedTitle.trim()) {
    deps.onCommitted();
    return 'noop';
  }
  const verdict = validateTitle(deps.editingTitle);
  if (verdict.kind === 'structural') {
    deps.onStructural(verdict.message);
    return 'structural';
  }
  const path = deps.currentPath();
  if (path === null) return 'noop';

  // Saves are held from the flush until the note has followed its new name: a save
  // landing in between would re-create the old file or be overwritten by the rewrite.
  const outcome = await deps.holdSaves({ flush: true }, async () => {
    const mark = deps.moveMark();
    let node: NoteNode;
    try {
      node = await deps.setTitle(path, trimmed);
    } catch (err) {
      deps.onError(err);
      return 'error' as const;
    }
    // A folder rename or move answered while the retitle was in flight moved the note
    // after the back end had renamed it: both its old and its new path follow that move.
    const from = deps.followMoves(path, mark);
    const to = deps.followMoves(node.path, mark);
    deps.recordMove(from, to);
    deps.showRetitled({ ...node, path: to, parent: parentOf(to) });
    // Another note may have been opened meanwhile; then it stays the open one.
    if (deps.currentPath() === from) {
      await deps.setCurrentNote(to, { carryPending: true });
      deps.applyTitle(trimmed);
    }
    return 'renamed' as const;
  });
  if (outcome === 'error') return 'error';
  deps.onCommitted();
  return 'renamed';
}
