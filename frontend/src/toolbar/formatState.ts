// The editor's format state at its selection, as the toolbar shows it.
import type { Editor } from '@tiptap/core';

export interface FormatState {
  isBold: boolean;
  isItalic: boolean;
  isUnderline: boolean;
  isBulletList: boolean;
  isOrderedList: boolean;
  isHeading1: boolean;
  isCheckList: boolean;
}

const flags: readonly (keyof FormatState)[] = [
  'isBold',
  'isItalic',
  'isUnderline',
  'isBulletList',
  'isOrderedList',
  'isHeading1',
  'isCheckList',
];

export const emptyFormatState: Readonly<FormatState> = Object.freeze({
  isBold: false,
  isItalic: false,
  isUnderline: false,
  isBulletList: false,
  isOrderedList: false,
  isHeading1: false,
  isCheckList: false,
});

export function readFormatState(editor: Editor): FormatState {
  return {
    isBold: editor.isActive('bold'),
    isItalic: editor.isActive('italic'),
    isUnderline: editor.isActive('underline'),
    isBulletList: editor.isActive('bulletList'),
    isOrderedList: editor.isActive('orderedList'),
    isHeading1: editor.isActive('heading', { level: 1 }),
    isCheckList: editor.isActive('taskList'),
  };
}

/** Field by field over the seven flags. */
export function sameFormatState(a: FormatState, b: FormatState | null): boolean {
  return b !== null && flags.every((flag) => a[flag] === b[flag]);
}
