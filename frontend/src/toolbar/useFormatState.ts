// The editor's format state, recomputed on every transaction but handed on only when a
// flag changed: typing inside a paragraph does not re-render the toolbar.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { emptyFormatState, type FormatState, readFormatState, sameFormatState } from './formatState';

export function useFormatState(editor: Editor | null): FormatState {
  const state = useEditorState({
    editor,
    selector: ({ editor: current }) =>
      current && !current.isDestroyed ? readFormatState(current) : emptyFormatState,
    equalityFn: sameFormatState,
  });
  return state ?? emptyFormatState;
}
