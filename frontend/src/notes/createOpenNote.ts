// The open note: the page's one save controller, the note's path (read by asynchronous
// code through `currentPath`), the title field's state (`titleState`), the editor's slot
// (`editorSlot`), and the operations that open, retitle, move, delete and restore it. It
// is made once per page (`useOpenNote`) from what it is given: the commands it sends, the
// stores it changes, the dialogs, the timers and the editor's slot. What the title field
// and the canvas show lives in `view`, a store of its own, so the title's keystrokes
// render only the field.
//
// A note asked for opens once the editor exists: it is read, and the title field and the
// text appear, only after that, so nothing can be typed into a note without its editor.
import type { Editor } from '@tiptap/core';
import type * as Commands from '../api/commands';
import type { PageEditorHostProps } from '../editor/PageEditorHost';
import type { PageEditorHandlers } from '../editor/usePageEditor';
import { createStore, type Store } from '../store/createStore';
import type { TreeChange } from '../store/treeStore';
import { isWithin, parentOf, rebasePath } from '../rules/paths';
import { commitTitle, type CommitResult } from './commitTitle';
import type { EditorSlot } from './editorSlot';
import { flushOnFocusLoss, openAndFocus } from './openNote';
import { onRestorePreviousVersion, type RestoreDeps, type RestoreResult } from './restoreVersion';
import { createSaveController, type SetActiveOptions, type UnsavedNote } from './saveController';
import { onSaveAnswer } from './savedAgain';
import { createTitleState, type TitleView } from './titleState';
import { createTypeAhead, fieldSink, type KeySink } from './typeAhead';

/** What the canvas shows of the open note. */
export interface OpenNoteView extends TitleView {
  /** The open note's path; null while no note is open. */
  path: string | null;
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
   * written first and the editor cleared when the note is, or lies within, `path`; no
   * save of it can land while `op` runs.
   */
  guardedDelete: (path: string, isDir: boolean, op: () => Promise<void>) => Promise<void>;
  /** The restore flow; reports its own failures, rejects on those it does not. */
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

export interface Timers {
  setTimeout: (run: () => void, ms: number) => ReturnType<typeof setTimeout>;
  clearTimeout: (timer: ReturnType<typeof setTimeout> | undefined) => void;
}

export interface CreateOpenNoteDeps {
  /** The commands the open note sends, and `loadNote` (a note's body, a failure logged). */
  api: Pick<
    typeof Commands,
    'getTitle' | 'setTitle' | 'saveFile' | 'listSnapshots' | 'restoreSnapshot' | 'writesAnswered'
  > & { loadNote: (path: string) => Promise<string> };
  /** The native dialogs of the restore flow. */
  dialogs: Pick<RestoreDeps, 'ask' | 'message'>;
  /** What the open note changes in the page's stores: the tree and the save problems. */
  stores: {
    treeChanged: (change: TreeChange) => void;
    /** Lists one folder's level again. */
    refreshLevel: (folder: string) => Promise<void>;
    reportSavedAgain: (path: string) => void;
    setUnsavedNotes: (notes: UnsavedNote[]) => void;
  };
  editorSlot: EditorSlot;
  /** The document whose keys are held while a note opens. */
  document: Document;
  timers: Timers;
  /** Told when the editor gains or loses the focus. */
  focus: EditorFocusHandlers;
}

const closedView: OpenNoteView = { path: null, editingTitle: '', titleInvalid: false, titleMessage: null };

export function createOpenNote(deps: CreateOpenNoteDeps): OpenNote {
  const { api, stores, editorSlot: slot, document: doc, timers } = deps;
  const view = createStore<OpenNoteView>(closedView);
  const title = createTitleState(view);
  const controller = createSaveController({
    save: async (path, html) =>
      onSaveAnswer(path, await api.saveFile(path, html), {
        treeChanged: stores.treeChanged,
        report: stores.reportSavedAgain,
      }),
    onUnsavedChange: stores.setUnsavedNotes,
  });
  let openToken = 0;
  let commits: Promise<unknown> = Promise.resolve();

  const currentPath = () => view.get().path;
  const showPath = (path: string | null) => view.update((v) => ({ ...v, path }));

  async function setCurrentNote(path: string | null, options: SetActiveOptions = {}): Promise<string | null> {
    if (options.carryPending) {
      // The controller takes the new path at once; the view follows at the same moment.
      const done = controller.setActiveNote(path, options);
      showPath(path);
      await done;
      return path;
    }
    const made = await controller.setActiveNote(path, options);
    showPath(made);
    return made;
  }

  function loadContent(html: string): void {
    controller.beginLoad();
    try {
      slot.setContent(html);
    } finally {
      controller.endLoad();
    }
  }

  // Keys aimed at the opening note's fields, at the new-item row it is named in, or at
  // nothing in particular; a field of another kind keeps its keys.
  const typeAhead = createTypeAhead(doc, {
    belongs: (target) => {
      if (!(target instanceof HTMLElement)) return true;
      if (target.id === 'title' || target.closest('.note-editor, .new-item-row')) return true;
      return !(target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);
    },
  });

  // Where the keys held while a note opened go: the field that has the focus.
  function focusedSink(): KeySink | null {
    const active = doc.activeElement;
    if (active instanceof HTMLTextAreaElement && active.id === 'title') {
      // The field may not show the opened note's title yet: it is rendered after it is set.
      const shown = title.editing();
      if (active.value !== shown) active.value = shown;
      return fieldSink(active, title.edit, () => {
        commitTitleField().catch((err: unknown) => console.error('[app] title commit failed', err));
      });
    }
    return slot.focusedSink();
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
        doc.removeEventListener('focusin', check, true);
        timers.clearTimeout(limit);
        deliver();
        resolve();
      };
      const check = () => {
        if (focusedSink()) done();
      };
      doc.addEventListener('focusin', check, true);
      const limit = timers.setTimeout(done, 2000);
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
      await slot.ready();
      // Opening the first note creates the title field, which takes the focus itself;
      // otherwise the editor takes it.
      const fieldExists = currentPath() !== null;
      const result = await openAndFocus(path, fieldExists ? slot.editor.get() : null, {
        currentPath,
        flush: () => controller.flush(),
        readTitle: api.getTitle,
        // A note whose last save failed opens with the text that is not on disk yet.
        readContent: async (p) => controller.unsavedText(p) ?? api.loadNote(p),
        setCurrentNote: (p) => setCurrentNote(p),
        applyTitle: title.apply,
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
    title.apply('');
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

  async function guardedDelete(path: string, isDir: boolean, op: () => Promise<void>): Promise<void> {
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
        editingTitle: title.editing(),
        committedTitle: title.committed(),
        holdSaves: controller.holdSaves,
        recordMove: controller.recordMove,
        moveMark: controller.moveMark,
        followMoves: controller.followMoves,
        setTitle: api.setTitle,
        setCurrentNote,
        applyTitle: title.commit,
        showRetitled: (node) => stores.treeChanged({ kind: 'place', node }),
        onStructural: title.mark,
        onError: (err) => {
          console.error('set_title rejected:', err);
          title.mark();
        },
        onCommitted: title.unmark,
      });
    });
    commits = run.catch(() => undefined);
    return run;
  }

  async function settleTitle(): Promise<void> {
    try {
      if (currentPath() !== null && title.needsCommit()) await commitTitleField();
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
      await api.writesAnswered();
    })();
    let limit: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([work, new Promise<void>((resolve) => (limit = timers.setTimeout(resolve, timeoutMs)))]);
    timers.clearTimeout(limit);
  }

  const restoreDeps: RestoreDeps = {
    listSnapshots: api.listSnapshots,
    restoreSnapshot: api.restoreSnapshot,
    refreshFolder: (notePath) => stores.refreshLevel(parentOf(notePath) ?? notePath),
    loadNote: api.loadNote,
    message: deps.dialogs.message,
    ask: deps.dialogs.ask,
    currentPath,
    holdSaves: controller.holdSaves,
    dropPending: controller.dropPending,
    loadContent,
  };

  const handlers: PageEditorHandlers = {
    onChange: (html) => controller.requestSave(html),
    onFocus: () => deps.focus.onFocus(),
    onBlur: (event) => deps.focus.onBlur(event),
  };
  return {
    editor: slot.editor,
    editorHost: { handlers, attach: slot.attach, wanted: slot.wanted },
    view,
    currentPath,
    changeContent,
    holdKeys: () => typeAhead.hold(),
    guardedMove,
    guardedDelete,
    onRestorePreviousVersion: (path) => onRestorePreviousVersion(path, restoreDeps),
    onTitleChange: title.edit,
    commitTitleField,
    settleTitle,
    revertTitle: title.revert,
    flush: () => controller.flush(),
    retryUnsaved: () => controller.retryUnsaved(),
    flushForExit,
    // Also the title: the web view does not tell the field it was left when the whole
    // window loses the focus, and an application in the background may not come back.
    flushOnFocusLoss: (focused) => flushOnFocusLoss(focused, ({ timeoutMs }) => flushForExit(timeoutMs)),
  };
}
