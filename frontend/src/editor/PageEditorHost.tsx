// Where the page's one editor is created once its chunk has arrived: a component that
// shows nothing, creates the editor with the open note's handlers and hands it on.
import type { Editor } from '@tiptap/core';
import { useLayoutEffect } from 'react';
import { type PageEditorHandlers, usePageEditor } from './usePageEditor';

export interface PageEditorHostProps {
  handlers: PageEditorHandlers;
  /** Receives the editor once it exists, and null when the host goes. */
  attach: (editor: Editor | null) => void;
}

export function PageEditorHost({ handlers, attach }: PageEditorHostProps) {
  const editor = usePageEditor(handlers);
  useLayoutEffect(() => {
    attach(editor);
    return () => attach(null);
  }, [editor, attach]);
  return null;
}
