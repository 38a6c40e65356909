// What the page tells the user about writes that did not happen, or not where they
// thought: the notes whose newest text is not on disk (with the error of the last
// attempt), the last folder rename that failed, and the notes that another program moved
// or removed and that a save wrote again at their old place. Replaced as a whole on every
// change and read through `useSaveNotice`.
import { useSyncExternalStore } from 'react';
import { errorMessage } from '../utils/errors';
import type { UnsavedNote } from '../notes/saveController';

export interface SaveProblem {
  path: string;
  /** The error's text. */
  message: string;
}

export interface SaveNoticeState {
  unsaved: SaveProblem[];
  /** The error of the last failed folder rename, until dismissed or a rename succeeds. */
  renameFailure: string | null;
  /** Notes saved again at their old place after going outside Penmoor, until dismissed. */
  savedAgain: string[];
}

const EMPTY: SaveNoticeState = { unsaved: [], renameFailure: null, savedAgain: [] };
let state: SaveNoticeState = EMPTY;
const listeners = new Set<() => void>();

function replace(next: SaveNoticeState): void {
  state = next;
  for (const listener of listeners) listener();
}

/** The text shown for a failure. */
export function failureText(err: unknown): string {
  return errorMessage(err) || String(err);
}

export function setUnsavedNotes(notes: UnsavedNote[]): void {
  replace({
    ...state,
    unsaved: notes.map((n) => ({ path: n.path, message: failureText(n.error) })),
  });
}

export function reportRenameFailure(err: unknown): void {
  replace({ ...state, renameFailure: failureText(err) });
}

export function clearRenameFailure(): void {
  if (state.renameFailure !== null) replace({ ...state, renameFailure: null });
}

/** A save wrote the note at `path` again: another program had moved or removed it. */
export function reportSavedAgain(path: string): void {
  if (state.savedAgain.includes(path)) return;
  replace({ ...state, savedAgain: [...state.savedAgain, path] });
}

export function dismissSavedAgain(): void {
  if (state.savedAgain.length > 0) replace({ ...state, savedAgain: [] });
}

export function resetSaveNotice(): void {
  replace(EMPTY);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The state as it is now, for code outside the components. */
export function saveNoticeState(): SaveNoticeState {
  return state;
}

export function useSaveNotice(): SaveNoticeState {
  return useSyncExternalStore(
    subscribe,
    () => state,
    () => state,
  );
}
