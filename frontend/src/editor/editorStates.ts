// Two states of the editor that the page around it shows: whether the link editor is open,
// and whether the editor has the focus (the page's root then carries `typing`).
import type { EditorFocusHandlers } from '../notes/createOpenNote';
import { createStore } from '../store/createStore';

export const linkingStore = createStore(false);

export function setLinking(linking: boolean): void {
  linkingStore.set(linking);
}

export const typingStore = createStore(false);

/** The editor's focus handlers: moving into the toolbar keeps the typing state. */
export const editorFocus: EditorFocusHandlers = {
  onFocus: () => typingStore.set(true),
  onBlur: (event) => {
    const next = event.relatedTarget;
    if (next instanceof Element && next.closest('.toolbar')) return;
    typingStore.set(false);
  },
};
