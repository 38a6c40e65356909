// The text-style mark of notes: an inline span whose style attribute is written as text.
// Set through the element's style object, the engine would rewrite a picked "#FF4F4F" in its
// own form ("rgb(255, 79, 79)") before it reached the note file.
import { mergeAttributes } from '@tiptap/core';
import { TextStyle } from '@tiptap/extension-text-style';

export const noteTextStyle = TextStyle.extend({
  renderHTML({ HTMLAttributes }) {
    const span = document.createElement('span');
    for (const [name, value] of Object.entries(
      mergeAttributes(this.options.HTMLAttributes, HTMLAttributes),
    )) {
      if (value != null) span.setAttribute(name, String(value));
    }
    return { dom: span, contentDOM: span };
  },
});
