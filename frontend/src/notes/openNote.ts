// Loading, saving and opening notes, as plain functions over their dependencies.
import { readFile } from '../api/commands';

/** A note's HTML body; logs and rethrows a failure. */
export async function loadNote(path: string): Promise<string> {
  try {
    return await readFile(path);
  } catch (err) {
    console.error('Failed to load note from ' + path + ':', err);
    throw err;
  }
}

export interface OpenNoteDeps {
  /** The open note's path, read when needed (it changes while a call waits). */
  currentPath: () => string | null;
  flush: () => Promise<void>;
  readTitle: (path: string) => Promise<string>;
  readContent: (path: string) => Promise<string>;
  setCurrentNote: (path: string) => Promise<unknown>;
  applyTitle: (title: string) => void;
  loadContent: (html: string) => void;
  /** False once a later open has been asked for: this one is then given up. */
  isCurrent?: () => boolean;
}

export type OpenResult = 'flushed' | 'opened' | 'superseded';

/**
 * Opens a note: reads its title and text first, so a failed read leaves the previous note
 * open, then switches the controller (writing the previous note's pending text under its
 * own path) and shows the new note.
 */
export async function openNote(path: string, deps: OpenNoteDeps): Promise<OpenResult> {
  if (path === deps.currentPath()) {
    await deps.flush();
    return 'flushed';
  }
  const title = await deps.readTitle(path);
  const html = await deps.readContent(path);
  // A later click wins. The check sits before the switch on purpose: once the controller
  // has switched, the new text must be shown at once, or edits to the old text on screen
  // would be taken for the new note's.
  if (deps.isCurrent && !deps.isCurrent()) return 'superseded';
  await deps.setCurrentNote(path);
  deps.applyTitle(title);
  deps.loadContent(html);
  return 'opened';
}

/** Something that can take the keyboard focus: the editor. */
export interface Focusable {
  isDestroyed: boolean;
  commands: { focus: () => unknown };
}

export function focusEditor(editor: Focusable | null | undefined): void {
  if (!editor || editor.isDestroyed) return;
  if (document.activeElement?.id === 'title') return;
  editor.commands.focus();
}

export async function openAndFocus(
  path: string,
  editor: Focusable | null | undefined,
  deps: OpenNoteDeps,
): Promise<OpenResult> {
  const result = await openNote(path, deps);
  if (result !== 'superseded') focusEditor(editor);
  return result;
}

export async function flushOnFocusLoss(
  focused: boolean,
  flush: (options: { timeoutMs: number }) => Promise<void>,
): Promise<void> {
  if (focused) return;
  try {
    await flush({ timeoutMs: 2000 });
  } catch (err) {
    console.error('[app] flush on focus loss failed:', err);
  }
}
