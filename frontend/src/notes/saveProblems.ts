// What the page tells the user about writes that did not happen: the notes whose newest
// text is not on disk (with the error of the last attempt) and the last folder rename
// that failed. Replaced as a whole on every change and read through `useSaveNotice`.
import { useSyncExternalStore } from 'react';
import { errorMessage } from '../utils/errors';
import type { UnsavedNote } from './saveController';

export interface SaveProblem {
  path: string;
  /** The error's text. */
  message: string;
}

export interface SaveNoticeState {
  unsaved: SaveProblem[];
  /** The error of the last failed folder rename, until dismissed or a rename succeeds. */
  renameFailure: string | null;
}

const EMPTY: SaveNoticeState = { unsaved: [], renameFailure: null };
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

export function resetSaveNotice(): void {
  replace(EMPTY);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useSaveNotice(): SaveNoticeState {
  return useSyncExternalStore(
    subscribe,
    () => state,
    () => state,
  );
}
