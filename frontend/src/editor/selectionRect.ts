import type { Editor } from '@tiptap/core';

export interface SelectionRect {
  /** Horizontal centre of the selection, window coordinates, whole pixels. */
  x: number;
  /** Top of the selection. */
  y: number;
  width: number;
}

/**
 * The box spanned by the screen coordinates of the selection's two ends. Throws where the
 * editor cannot give coordinates (not laid out).
 */
export function selectionRect(editor: Editor): SelectionRect {
  const { from, to } = editor.state.selection;
  const start = editor.view.coordsAtPos(from);
  const end = editor.view.coordsAtPos(to);
  const left = Math.min(start.left, end.left);
  const right = Math.max(start.right, end.right);
  const top = Math.min(start.top, end.top);
  const width = Math.max(0, Math.round(right - left));
  return { x: Math.round(left + width / 2), y: Math.round(top), width };
}
