// A click in the editor leaves a caret. The editor places the selection itself when the
// button is pressed, and writes it to the page only when its own selection changes. When
// the page's selection was cleared while the editor kept the focus (the drag library
// clears every selection during a drag, and for a moment after the drop), a press where
// the editor's selection already was changes nothing, so nothing is written back: no
// caret shows and typed keys go nowhere until the editor loses the focus. After the
// release of such a click the editor is asked to write its selection to the page again.
import type { EditorView } from '@tiptap/pm/view';

function pageSelectionInside(view: EditorView): boolean {
  const selection = view.dom.ownerDocument.getSelection();
  return !!selection && selection.rangeCount > 0 && view.dom.contains(selection.anchorNode);
}

/** The editor's handler of a button's release; never takes the event from the editor. */
export function caretOnClick(view: EditorView, event: MouseEvent): boolean {
  // focus() writes the editor's selection to the page.
  if (event.button === 0 && view.hasFocus() && !pageSelectionInside(view)) view.focus();
  return false;
}
