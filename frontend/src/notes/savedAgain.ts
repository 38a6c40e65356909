// A save that wrote the note again at its old place, because another program had moved,
// renamed or removed it (or its folder) since the page read it: nothing typed is lost,
// and the user sees what happened. The explorer lists the note, and the folders made
// again for it, where they now lie, from the save's own answer; the alert area says so.
import type { SavedAgain } from '../api/types';
import type { TreeChange } from '../store/treeStore';

export interface SavedAgainDeps {
  treeChanged: (change: TreeChange) => void;
  /** Tells the user that the note at `path` was saved again at its old place. */
  report: (path: string) => void;
}

/** Acts on `save_file`'s answer for `path`; an ordinary save (null) changes nothing. */
export function onSaveAnswer(path: string, answer: SavedAgain | null | undefined, deps: SavedAgainDeps): void {
  if (!answer?.saved_again) return;
  for (const folder of answer.folders) deps.treeChanged({ kind: 'place', node: folder });
  if (answer.note) deps.treeChanged({ kind: 'place', node: answer.note });
  deps.report(path);
}
