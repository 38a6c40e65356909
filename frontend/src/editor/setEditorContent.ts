// The one way note content enters the editor. The HTML is parsed into an inert document
// (no script runs, no resource loads) and converted with the editor's schema; the whole
// document is replaced in one transaction that raises no update (a load is not an edit)
// and leaves the undo history empty, so undo can never bring back another note's text.
// Spaces are kept as saved: the editor writes typed spaces as they are (several in a row,
// at a paragraph's ends), and collapsing them on the way back would lose them at the next
// save.
import type { Editor } from '@tiptap/core';
import { isHistoryTransaction } from '@tiptap/pm/history';
import { DOMParser as SchemaParser } from '@tiptap/pm/model';
import { type EditorState, type Plugin, TextSelection, type Transaction } from '@tiptap/pm/state';

/** The undo history plugin of the state, if it has one. */
function historyPlugin(state: EditorState): Plugin | undefined {
  // A transaction whose meta is keyed by the history's own key is a history transaction;
  // that finds the plugin without relying on how its key is spelled.
  return state.plugins.find((plugin) => isHistoryTransaction(state.tr.setMeta(plugin, true)));
}

/** Makes the transaction start the history afresh (nothing to undo or redo after it). */
function resetHistory(tr: Transaction, state: EditorState): void {
  const plugin = historyPlugin(state);
  const init = plugin?.spec.state?.init;
  if (!plugin || !init) return;
  tr.setMeta(plugin, { historyState: init.call(plugin, {}, state), redo: false });
}

export function setEditorContent(editor: Editor, html: string | null | undefined): void {
  if (editor.isDestroyed) return;
  const inert = new DOMParser().parseFromString(html ?? '', 'text/html');
  const { state } = editor;
  const doc = SchemaParser.fromSchema(state.schema).parse(inert.body, { preserveWhitespace: true });
  const tr = state.tr
    .replaceWith(0, state.doc.content.size, doc.content)
    .setMeta('addToHistory', false)
    .setMeta('preventUpdate', true);
  tr.setSelection(TextSelection.atStart(tr.doc));
  resetHistory(tr, state);
  editor.view.dispatch(tr);
}
