// The open note: the page's one editor and its one save controller, the note's path (read
// by asynchronous code through `currentPath`), the title field's state, and the
// operations that open, retitle, move, delete and restore it. Everything is created once
// per mount and keeps its identity; what the title field and the canvas show lives in
// `view`, a store of its own, so the title's keystrokes render only the field.
//
// The editor's module arrives after the page's first frame (`parts/laterParts`); the editor
// itself is created when the first note is asked for (`editorHost`: the page creates it
// once it is wanted and its module is there), and until then `editor` holds null; the note
// keeps its identity when it arrives. A note asked for opens once the editor exists: it is
// read, and the title field and the text appear, only after that, so nothing can be typed
// into a note without its editor.
import type { Editor } from '@tiptap/core';
import { useLayoutEffect, useRef, useState } from 'react';
import {
  getTitle,
  listSnapshots,
  restoreSnapshot,
  saveFile,
  setTitle,
  writesAnswered,
} from '../api/commands';
import { ask, message } from '../api/shell';
import { editorPart } from '../parts/laterParts';
import type { PageEditorHostProps } from '../editor/PageEditorHost';
import type { PageEditorHandlers } from '../editor/usePageEditor';
import { createStore, type Store } from '../store/createStore';
import { refreshLevel, treeChanged } from '../store/treeStore';
import { commitTitle, type CommitResult } from './commitTitle';
import { flushOnFocusLoss as flushOnFocusLossWith, loadNote, openAndFocus } from './openNote';
import { isWithin, parentOf, rebasePath } from '../rules/paths';
import { onRestorePreviousVersion as restoreWith, type RestoreResult } from './restoreVersion';
import { createSaveController, type SetActiveOptions } from './saveController';
import { onSaveAnswer } from './savedAgain';
import { reportSavedAgain, setUnsavedNotes } from '../store/saveProblems';
import { stripControlChars, validateTitle } from '../rules/titleRules';
import { createTypeAhead, fieldSink, type KeySink } from './typeAhead';

/** What the canvas shows of the open note. */
export interface OpenNoteView {
  /** The open note's path; null while no note is open. */
  path: string | null;
  /** The title field's text. */
  editingTitle: string;
  titleInvalid: boolean;
  /** Shown under the title field while it is marked invalid. */
  titleMessage: string | null;
}

export interface OpenNote {
  /** The page's editor, created once: null until it has been (`useNoteEditor`). */
  editor: Store<Editor | null>;
  /**
   * What the page creates the editor with: the editor's handlers and where it goes, and
   * whether it is wanted yet (from the first note asked for on).
   */
  editorHost: PageEditorHostProps & { wanted: Store<boolean> };
  view: Store<OpenNoteView>;
  /** The open note's path as it is now. */
  currentPath: () => string | null;
  /**
   * Opens a note and focuses the editor; rejects when the note cannot be read. The keys
   * typed meanwhile reach the field that takes the focus, in order.
   */
  changeContent: (path: string) => Promise<void>;
  /**
   * Holds the keys typed from now on for the next note that opens, until the answered
   * function is called (a new note is created before it opens).
   */
  holdKeys: () => () => void;
  /** Runs `op`, which gives `path` a new place or name, under the save controller's path gate. */
  guardedMove: (path: string, op: () => Promise<string>) => Promise<string>;
  /**
   * Runs `op` (a delete command) under the path gate: the open note's pending text is
   * written first and the editor cleared when the note is, or lies within, `path`.
   */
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
  /** Writes the pending text and waits until the save chain has settled. */
  flush: () => Promise<void>;
  /** Writes again the text of every note whose last save failed. */
  retryUnsaved: () => Promise<void>;
  /** Commits a pending title edit and writes every pending edit, within `timeoutMs`. */
  flushForExit: (timeoutMs: number) => Promise<void>;
  flushOnFocusLoss: (focused: boolean) => Promise<void>;
}

/** The editor's focus, as the page's root classes follow it. */
export type EditorFocusHandlers = Pick<PageEditorHandlers, 'onFocus' | 'onBlur'>;

const closedView: OpenNoteView = { path: null, editingTitle: '', titleInvalid: false, titleMessage: null };

export function useOpenNote(focus: EditorFocusHandlers): OpenNote {
  const editorRef = useRef<Editor | null>(null);
  const focusRef = useRef(focus);
  useLayoutEffect(() => {
    focusRef.current = focus;
  });

  // Created once; reads the editor and the focus handlers through refs.
  const [members] = useState(() => {
    const view = createStore<OpenNoteView>(closedView);
    const controller = createSaveController({
      save: async (path, html) =>
        onSaveAnswer(path, await saveFile(path, html), { treeChanged, report: reportSavedAgain }),
      onUnsavedChange: setUnsavedNotes,
    });
    // The title as the open note is known to have it.
    let committed = '';
    let openToken = 0;
    let commits: Promise<unknown> = Promise.resolve();

    const currentPath = () => view.get().path;
    const patchView = (change: Partial<OpenNoteView>) => view.update((v) => ({ ...v, ...change }));

    async function setCurrentNote(
      path: string | null,
      options: SetActiveOptions = {},
    ): Promise<string | null> {
      if (options.carryPending) {
        // The controller takes the new path at once; the view follows at the same moment.
        const done = controller.setActiveNote(path, options);
        patchView({ path });
        await done;
        return path;
      }
      const made = await controller.setActiveNote(path, options);
      patchView({ path: made });
      return made;
    }

    function judged(text: string): Pick<OpenNoteView, 'titleInvalid' | 'titleMessage'> {
      if (text.trim() === committed.trim()) return { titleInvalid: false, titleMessage: null };
      const verdict = validateTitle(text);
      return verdict.kind === 'structural'
        ? { titleInvalid: true, titleMessage: verdict.message }
        : { titleInvalid: false, titleMessage: null };
    }

    function setEditing(text: string): void {
      patchView({ editingTitle: text, ...judged(text) });
    }

    function applyTitle(title: string): void {
      committed = title;
      setEditing(title);
    }

    // Settles once the editor exists, loading it when it has not arrived yet; rejects when
    // it cannot be loaded.
    let waiting: (() => void)[] = [];
    const editor = createStore<Editor | null>(null);
    const editorWanted = createStore(false);
    function editorReady(): Promise<unknown> {
      if (editorRef.current) return Promise.resolve();
      editorWanted.set(true);
      const created = new Promise<void>((resolve) => waiting.push(resolve));
      return Promise.all([editorPart.load(), created]);
    }

    function attachEditor(created: Editor | null): void {
      editorRef.current = created;
      editor.set(created);
      if (!created) return;
      const ready = waiting;
      waiting = [];
      for (const resolve of ready) resolve();
    }

    function loadContent(html: string): void {
      controller.beginLoad();
      try {
        const current = editorRef.current;
        const part = editorPart.loaded.get();
        if (current && part) part.setEditorContent(current, html);
      } finally {
        controller.endLoad();
      }
    }

    // Keys aimed at the opening note's fields, at the new-item row it is named in, or at
    // nothing in particular; a field of another kind keeps its keys.
    const typeAhead = createTypeAhead(document, {
      belongs: (target) => {
        if (!(target instanceof HTMLElement)) return true;
        if (target.id === 'title' || target.closest('.note-editor, .new-item-row')) return true;
        return !(target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);
      },
    });

    // Where the keys held while a note opened go: the field that has the focus.
    function focusedSink(): KeySink | null {
      const active = document.activeElement;
      if (active instanceof HTMLTextAreaElement && active.id === 'title') {
        // The field may not show the opened note's title yet: it is rendered after it is set.
        const title = view.get().editingTitle;
        if (active.value !== title) active.value = title;
        return fieldSink(active, (text) => setEditing(stripControlChars(text)), () => {
          commitTitleField().catch((err: unknown) => console.error('[app] title commit failed', err));
        });
      }
      const current = editorRef.current;
      const part = editorPart.loaded.get();
      if (current && part && !current.isDestroyed && current.view.hasFocus()) return part.editorSink(current);
      return null;
    }

    // The opened note's field takes the focus as it is shown (the title field of the
    // first note as it is created); the held keys go there once it has.
    function handHeldKeys(): Promise<void> {
      const deliver = () => {
        const sink = focusedSink();
        if (sink) typeAhead.deliver(sink);
      };
      if (focusedSink()) {
        deliver();
        return Promise.resolve();
      }
      return new Promise((resolve) => {
        const done = () => {
          document.removeEventListener('focusin', check, true);
          clearTimeout(limit);
          deliver();
          resolve();
        };
        const check = () => {
          if (focusedSink()) done();
        };
        document.addEventListener('focusin', check, true);
        const limit = setTimeout(done, 2000);
      });
    }

    let opening = 0;
    async function changeContent(path: string): Promise<void> {
      const token = ++openToken;
      // Keys typed for a note whose opening this one gives up were not meant for this one.
      if (opening > 0) typeAhead.drop();
      opening++;
      const release = typeAhead.hold();
      try {
        await editorReady();
        // Opening the first note creates the title field, which takes the focus itself;
        // otherwise the editor takes it.
        const fieldExists = currentPath() !== null;
        const result = await openAndFocus(path, fieldExists ? editorRef.current : null, {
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
        if (result !== 'superseded') await handHeldKeys();
      } finally {
        opening--;
        release();
      }
    }

    async function clearEditor(): Promise<void> {
      await setCurrentNote(null, { discardPending: true });
      loadContent('');
      applyTitle('');
    }

    async function guardedMove(path: string, op: () => Promise<string>): Promise<string> {
      return controller.holdSaves({ flush: isWithin(currentPath(), path) }, async () => {
        const newPath = await op();
        controller.recordMove(path, newPath);
        const open = currentPath();
        if (open !== null && isWithin(open, path)) {
          await setCurrentNote(rebasePath(open, path, newPath), { carryPending: true });
        }
        return newPath;
      });
    }

    async function guardedDelete(
      path: string,
      isDir: boolean,
      op: () => Promise<void>,
    ): Promise<void> {
      const open = currentPath();
      const affected = isDir ? isWithin(open, path) : open === path;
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
        if (currentPath() === null) return 'noop';
        return commitTitle({
          currentPath,
          editingTitle: view.get().editingTitle,
          committedTitle: committed,
          holdSaves: controller.holdSaves,
          recordMove: controller.recordMove,
          moveMark: controller.moveMark,
          followMoves: controller.followMoves,
          setTitle,
          setCurrentNote,
          applyTitle: (title) => {
            committed = title;
          },
          showRetitled: (node) => treeChanged({ kind: 'place', node }),
          onStructural: (text) => patchView({ titleInvalid: true, titleMessage: text }),
          onError: (err) => {
            console.error('set_title rejected:', err);
            patchView({ titleInvalid: true });
          },
          onCommitted: () => patchView({ titleInvalid: false, titleMessage: null }),
        });
      });
      commits = run.catch(() => undefined);
      return run;
    }

    function titleNeedsCommit(): boolean {
      const editing = view.get().editingTitle;
      return (
        currentPath() !== null &&
        editing.trim() !== committed.trim() &&
        validateTitle(editing).kind === 'ok'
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
        // A move, a reorder or a rename the page already shows may still be on its way.
        await writesAnswered();
      })();
      let limit: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([work, new Promise<void>((resolve) => (limit = setTimeout(resolve, timeoutMs)))]);
      clearTimeout(limit);
    }

    const handlers: PageEditorHandlers = {
      onChange: (html) => controller.requestSave(html),
      onFocus: () => focusRef.current.onFocus(),
      onBlur: (event) => focusRef.current.onBlur(event),
    };
    const note: OpenNote = {
      editor,
      editorHost: { handlers, attach: attachEditor, wanted: editorWanted },
      view,
      currentPath,
      changeContent,
      holdKeys: () => typeAhead.hold(),
      guardedMove,
      guardedDelete,
      onRestorePreviousVersion: (path: string) =>
        restoreWith(path, {
          listSnapshots,
          restoreSnapshot,
          refreshFolder: (notePath) => refreshLevel(parentOf(notePath) ?? notePath),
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
      revertTitle: () => patchView({ editingTitle: committed, titleInvalid: false, titleMessage: null }),
      flush: () => controller.flush(),
      retryUnsaved: () => controller.retryUnsaved(),
      flushForExit,
      // Also the title: the web view does not tell the field it was left when the whole
      // window loses the focus, and an application in the background may not come back.
      flushOnFocusLoss: (focused: boolean) =>
        flushOnFocusLossWith(focused, ({ timeoutMs }) => flushForExit(timeoutMs)),
    };
    return note;
  });
  return members;
}
