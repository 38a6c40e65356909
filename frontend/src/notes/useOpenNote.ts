// The open note as App holds it: its path (with a mirror that asynchronous code reads),
// the title field's state, the one save controller, and the operations that open,
// clear, retitle, move, delete and restore it.
import { useEffect, useRef, useState } from 'react';
import { getTitle, listSnapshots, restoreSnapshot, setTitle } from '../api/commands';
import { ask, message } from '../platform/dialog';
import { refreshTree } from '../store/treeStore';
import { commitTitle, type CommitResult } from './commitTitle';
import {
  flushIfAffected,
  flushOnFocusLoss as flushOnFocusLossWith,
  loadNote,
  openAndFocus,
  saveNote,
  type Focusable,
} from './openNote';
import { isWithin, rebasePath } from './paths';
import { onRestorePreviousVersion as restoreWith, type RestoreResult } from './restoreVersion';
import { createSaveController, type SaveController, type SetActiveOptions } from './saveController';
import { setUnsavedNotes } from './saveProblems';
import { autoResizeTitle } from './TitleField';
import { stripControlChars, validateTitle } from './titleRules';

export interface OpenNoteHost {
  /** The editor, once it exists. */
  editor: Focusable | null;
  /** Replaces the editor's whole document with the HTML (no save, fresh undo history). */
  setContent: (html: string) => void;
}

export interface OpenNote {
  controller: SaveController;
  currentFilePath: string | null;
  /** The mirror: always the latest open path. */
  currentPath: () => string | null;
  editingTitle: string;
  committedTitle: string;
  titleInvalid: boolean;
  titleMessage: string | null;
  setCurrentNote: (path: string | null, options?: SetActiveOptions) => Promise<string | null>;
  changeContent: (path: string) => Promise<void>;
  clearEditor: () => Promise<void>;
  onBeforeDeleteNote: (path: string) => Promise<void>;
  onBeforeDeleteFolder: (path: string) => Promise<void>;
  flushOpenNoteBeforeMove: (path: string) => Promise<void>;
  retargetOpenNoteAfterMove: (oldPath: string, newPath: string) => Promise<void>;
  guardedMove: (path: string, op: () => Promise<string>) => Promise<string>;
  guardedDelete: (path: string, isDir: boolean, op: () => Promise<void>) => Promise<void>;
  onRestorePreviousVersion: (path: string) => Promise<RestoreResult>;
  onTitleChange: (text: string) => void;
  commitTitleField: () => Promise<CommitResult>;
  /**
   * Lets an edit of the open note's title reach the back end before an action names the
   * note by its path: commits it when it is valid, and waits for a commit under way.
   * Never fails.
   */
  settleTitle: () => Promise<void>;
  revertTitle: () => void;
  autoResizeTitle: () => void;
  /** Commits a pending title edit and writes every pending edit, within `timeoutMs`. */
  flushForExit: (timeoutMs: number) => Promise<void>;
  flushOnFocusLoss: (focused: boolean) => Promise<void>;
}

function later(fn: () => void, ms: number): void {
  setTimeout(fn, ms);
}

export function useOpenNote(host: OpenNoteHost): OpenNote {
  const hostRef = useRef(host);
  useEffect(() => {
    hostRef.current = host;
  });

  const [currentFilePath, setCurrentFilePath] = useState<string | null>(null);
  const [editingTitle, setEditingTitle] = useState('');
  const [committedTitle, setCommittedTitle] = useState('');
  const [titleInvalid, setTitleInvalid] = useState(false);
  const [titleMessage, setTitleMessage] = useState<string | null>(null);

  // Everything below is created once and reads the latest values through refs, so the
  // members keep their identity for the page's whole life.
  const [members] = useState(() => {
    const controller = createSaveController({
      save: (path, html) => saveNote(html, path),
      onUnsavedChange: setUnsavedNotes,
    });
    const mirror = { path: null as string | null, editing: '', committed: '' };
    let openToken = 0;
    let commits: Promise<unknown> = Promise.resolve();

    const currentPath = () => mirror.path;

    function setMirror(path: string | null): void {
      mirror.path = path;
      setCurrentFilePath(path);
    }

    async function setCurrentNote(
      path: string | null,
      options: SetActiveOptions = {},
    ): Promise<string | null> {
      if (options.carryPending) {
        // The controller takes the new path at once; the mirror follows at the same moment.
        const done = controller.setActiveNote(path, options);
        setMirror(path);
        await done;
        return path;
      }
      const made = await controller.setActiveNote(path, options);
      setMirror(made);
      return made;
    }

    function judge(text: string): void {
      if (text.trim() === mirror.committed.trim()) {
        setTitleInvalid(false);
        setTitleMessage(null);
        return;
      }
      const verdict = validateTitle(text);
      if (verdict.kind === 'structural') {
        setTitleInvalid(true);
        setTitleMessage(verdict.message);
      } else {
        setTitleInvalid(false);
        setTitleMessage(null);
      }
    }

    function setEditing(text: string): void {
      mirror.editing = text;
      setEditingTitle(text);
      judge(text);
      later(autoResizeTitle, 10);
    }

    function setCommitted(text: string): void {
      mirror.committed = text;
      setCommittedTitle(text);
    }

    function applyTitle(title: string): void {
      setCommitted(title);
      setEditing(title);
    }

    function loadContent(html: string): void {
      controller.beginLoad();
      try {
        hostRef.current.setContent(html);
      } finally {
        controller.endLoad();
      }
    }

    async function changeContent(path: string): Promise<void> {
      const token = ++openToken;
      // Opening the first note creates the title field, which takes the focus itself;
      // otherwise the editor takes it.
      const fieldExists = mirror.path !== null;
      await openAndFocus(path, fieldExists ? hostRef.current.editor : null, {
        currentPath,
        flush: () => controller.flush(),
        readTitle: getTitle,
        // A note whose last save failed opens with the text that is not on disk yet.
        readContent: async (p) => controller.unsavedText(p) ?? loadNote(p),
        setCurrentNote: (p) => setCurrentNote(p),
        applyTitle,
        loadContent,
        isCurrent: () => token === openToken,
      });
    }

    async function clearEditor(): Promise<void> {
      await setCurrentNote(null, { discardPending: true });
      loadContent('');
      setCommitted('');
      setEditing('');
    }

    async function retargetOpenNoteAfterMove(oldPath: string, newPath: string): Promise<void> {
      const open = mirror.path;
      if (open === null || !isWithin(open, oldPath)) return;
      await setCurrentNote(rebasePath(open, oldPath, newPath), { carryPending: true });
    }

    async function guardedMove(path: string, op: () => Promise<string>): Promise<string> {
      return controller.holdSaves({ flush: isWithin(mirror.path, path) }, async () => {
        const newPath = await op();
        controller.recordMove(path, newPath);
        await retargetOpenNoteAfterMove(path, newPath);
        return newPath;
      });
    }

    async function guardedDelete(
      path: string,
      isDir: boolean,
      op: () => Promise<void>,
    ): Promise<void> {
      const affected = isDir ? isWithin(mirror.path, path) : mirror.path === path;
      await controller.holdSaves({ flush: affected }, async () => {
        // The editor is emptied before the command goes out, so nothing typed can be
        // saved into the note once it is in the trash.
        if (affected) await clearEditor();
        await op();
        // Written again, these would re-create the notes the trash now holds.
        controller.forgetUnsaved(path);
      });
    }

    async function commitTitleField(): Promise<CommitResult> {
      // One commit at a time; each reads the field as it is when its turn comes.
      const run = commits.then(async (): Promise<CommitResult> => {
        if (mirror.path === null) return 'noop';
        return commitTitle({
          currentPath,
          editingTitle: mirror.editing,
          committedTitle: mirror.committed,
          holdSaves: controller.holdSaves,
          recordMove: controller.recordMove,
          moveMark: controller.moveMark,
          followMoves: controller.followMoves,
          setTitle,
          setCurrentNote,
          applyTitle: setCommitted,
          refreshTree,
          onStructural: (text) => {
            setTitleInvalid(true);
            setTitleMessage(text);
          },
          onError: (err) => {
            console.error('set_title rejected:', err);
            setTitleInvalid(true);
          },
          onCommitted: () => {
            later(autoResizeTitle, 10);
            setTitleInvalid(false);
            setTitleMessage(null);
          },
        });
      });
      commits = run.catch(() => undefined);
      return run;
    }

    function titleNeedsCommit(): boolean {
      return (
        mirror.path !== null &&
        mirror.editing.trim() !== mirror.committed.trim() &&
        validateTitle(mirror.editing).kind === 'ok'
      );
    }

    async function settleTitle(): Promise<void> {
      try {
        if (titleNeedsCommit()) await commitTitleField();
        else await commits;
      } catch (err) {
        console.error('[app] title commit failed:', err);
      }
    }

    async function flushForExit(timeoutMs: number): Promise<void> {
      const work = (async () => {
        await settleTitle();
        await controller.flush();
      })();
      let limit: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([work, new Promise<void>((resolve) => (limit = setTimeout(resolve, timeoutMs)))]);
      clearTimeout(limit);
    }

    return {
      controller,
      currentPath,
      setCurrentNote,
      changeContent,
      clearEditor,
      onBeforeDeleteNote: (path: string) =>
        flushIfAffected(path === mirror.path, () => controller.flush(), clearEditor),
      onBeforeDeleteFolder: (path: string) =>
        flushIfAffected(isWithin(mirror.path, path), () => controller.flush(), clearEditor),
      flushOpenNoteBeforeMove: async (path: string) => {
        if (isWithin(mirror.path, path)) await controller.flush();
      },
      retargetOpenNoteAfterMove,
      guardedMove,
      guardedDelete,
      onRestorePreviousVersion: (path: string) =>
        restoreWith(path, {
          listSnapshots,
          restoreSnapshot,
          refreshTree,
          loadNote,
          message: (text, options) => message(text, options),
          ask: (text, options) => ask(text, options),
          currentPath,
          holdSaves: controller.holdSaves,
          dropPending: controller.dropPending,
          loadContent,
        }),
      onTitleChange: (text: string) => setEditing(stripControlChars(text)),
      commitTitleField,
      settleTitle,
      revertTitle: () => {
        setEditing(mirror.committed);
        setTitleInvalid(false);
        setTitleMessage(null);
      },
      autoResizeTitle,
      flushForExit,
      // Also the title: the web view does not tell the field it was left when the whole
      // window loses the focus, and an application in the background may not come back.
      flushOnFocusLoss: (focused: boolean) =>
        flushOnFocusLossWith(focused, ({ timeoutMs }) => flushForExit(timeoutMs)),
    };
  });

  return {
    ...members,
    currentFilePath,
    editingTitle,
    committedTitle,
    titleInvalid,
    titleMessage,
  };
}
