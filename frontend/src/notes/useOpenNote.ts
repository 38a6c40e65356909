// The page's open note (`createOpenNote`), made once per mount over the page's commands,
// stores, dialogs and timers, with the editor's slot waiting for the editor's module.
import { useState } from 'react';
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
import { reportSavedAgain, setUnsavedNotes } from '../store/saveProblems';
import { refreshLevel, treeChanged } from '../store/treeStore';
import { createOpenNote, type EditorFocusHandlers, type OpenNote } from './createOpenNote';
import { createEditorSlot } from './editorSlot';
import { loadNote } from './openNote';

/** The open note over the page's own commands, stores, dialogs and timers. */
function pageOpenNote(focus: EditorFocusHandlers): OpenNote {
  return createOpenNote({
    api: { getTitle, setTitle, saveFile, listSnapshots, restoreSnapshot, writesAnswered, loadNote },
    dialogs: { message: (text, options) => message(text, options), ask: (text, options) => ask(text, options) },
    stores: { treeChanged, refreshLevel, reportSavedAgain, setUnsavedNotes },
    editorSlot: createEditorSlot(editorPart),
    document,
    timers: { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (timer) => clearTimeout(timer) },
    focus,
  });
}

/** The page's open note, made at mount; `focus` is the one given then (the page's is fixed). */
export function useOpenNote(focus: EditorFocusHandlers): OpenNote {
  const [note] = useState(() => pageOpenNote(focus));
  return note;
}
