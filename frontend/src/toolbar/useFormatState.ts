// The editor's format state, recomputed on every transaction but handed on only when a
// flag changed: typing inside a paragraph does not re-render the toolbar. Reads the
// editor's own events, without the editor library's React bindings, so the toolbar can
// stand in the first frame before the editor has arrived (it shows every flag off then).
import type { Editor } from '@tiptap/core';
import { useMemo, useSyncExternalStore } from 'react';
import { emptyFormatState, type FormatState, readFormatState, sameFormatState } from './formatState';

interface FormatSource {
  subscribe: (changed: () => void) => () => void;
  /** The state at the editor's selection; the same object while no flag changed. */
  read: () => FormatState;
}

export function formatSource(editor: Editor | null): FormatSource {
  let last: FormatState = emptyFormatState;
  return {
    subscribe(changed) {
      if (!editor) return () => {};
      editor.on('transaction', changed);
      return () => {
        editor.off('transaction', changed);
      };
    },
    read() {
      const next = editor && !editor.isDestroyed ? readFormatState(editor) : emptyFormatState;
      if (!sameFormatState(next, last)) last = next;
      return last;
    },
  };
}

export function useFormatState(editor: Editor | null): FormatState {
  const source = useMemo(() => formatSource(editor), [editor]);
  return useSyncExternalStore(source.subscribe, source.read, source.read);
}
