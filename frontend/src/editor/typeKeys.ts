// Keys held while a note opened, typed into the editor once it has the focus: characters
// go through the editor's text input (so its typing rules run as they do for typed text),
// Enter and Backspace through its key bindings.
import type { Editor } from '@tiptap/core';
import type { KeySink } from '../notes/typeAhead';

export function editorSink(editor: Editor): KeySink {
  return {
    text(text) {
      for (const ch of text) {
        const { view } = editor;
        const { from, to } = view.state.selection;
        const insert = () => view.state.tr.insertText(ch, from, to);
        const handled = view.someProp('handleTextInput', (f) => f(view, from, to, ch, insert));
        if (!handled) view.dispatch(insert());
      }
    },
    key(key) {
      editor.commands.keyboardShortcut(key);
    },
  };
}
