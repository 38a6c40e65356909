// Creates the page's one editor, once. The handlers are read through a ref on every call,
// so passing new functions on each render never re-creates or reconfigures the editor.
import { getHTMLFromFragment } from '@tiptap/core';
import { type Editor, useEditor, type UseEditorOptions } from '@tiptap/react';
import { useLayoutEffect, useRef, useState } from 'react';
import { caretOnClick } from './caretOnClick';
import { editorExtensions } from './editorExtensions';

export interface PageEditorHandlers {
  /**
   * Every change of the document, with a function that answers the editor's HTML of the
   * document as it was at that change (serialised only when asked for).
   */
  onChange(html: () => string): void;
  onFocus(): void;
  /** `event.relatedTarget` is the element that receives the focus, when there is one. */
  onBlur(event: FocusEvent): void;
}

export function usePageEditor(handlers: PageEditorHandlers): Editor | null {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });

  // The options object keeps its identity across renders: the editor compares options by
  // identity and would otherwise reconfigure itself on every render.
  const [options] = useState<UseEditorOptions>(() => ({
    extensions: [...editorExtensions],
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: {
      attributes: { class: 'note-editor' },
      handleDOMEvents: { mouseup: caretOnClick },
    },
    onUpdate: ({ editor }) => {
      // The document is immutable: keeping it and serialising later gives the same HTML.
      const { doc, schema } = editor.state;
      latest.current.onChange(() => getHTMLFromFragment(doc.content, schema));
    },
    onFocus: () => latest.current.onFocus(),
    onBlur: ({ event }) => latest.current.onBlur(event),
  }));
  return useEditor(options, []);
}
