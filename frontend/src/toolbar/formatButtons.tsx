// The toolbar's eight buttons: what each shows, when it is active and what a click does.
import type { Editor } from '@tiptap/core';
import type { ReactNode } from 'react';
import type { FormatState } from './formatState';
import {
  BoldIcon,
  CheckListIcon,
  Heading1Icon,
  ItalicIcon,
  LinkIcon,
  ListIcon,
  NumListIcon,
  UnderlineIcon,
} from './icons';

export interface FormatButton {
  /** Also the button element's id. */
  id: string;
  isActive: boolean;
  onClick: () => void;
  svg: ReactNode;
}

/** The order in which the toolbar shows its buttons. */
export const defaultButtonOrder: readonly string[] = Object.freeze([
  'bold-button',
  'italic-button',
  'underline-button',
  'heading1-button',
  'list-button',
  'num-list-button',
  'checklist-button',
  'hyperlink-button',
]);

type Chain = ReturnType<Editor['chain']>;

// [id, the flag that makes it active, the toggle, the icon] of the seven format buttons.
const formats: readonly [string, keyof FormatState, (chain: Chain) => Chain, () => ReactNode][] = [
  ['bold-button', 'isBold', (c) => c.toggleBold(), BoldIcon],
  ['italic-button', 'isItalic', (c) => c.toggleItalic(), ItalicIcon],
  ['underline-button', 'isUnderline', (c) => c.toggleUnderline(), UnderlineIcon],
  // A paragraph or a level-2 heading becomes level 1; level 1 becomes a paragraph.
  ['heading1-button', 'isHeading1', (c) => c.toggleHeading({ level: 1 }), Heading1Icon],
  ['list-button', 'isBulletList', (c) => c.toggleBulletList(), ListIcon],
  ['num-list-button', 'isOrderedList', (c) => c.toggleOrderedList(), NumListIcon],
  ['checklist-button', 'isCheckList', (c) => c.toggleTaskList(), CheckListIcon],
];

export function buildFormatButtons(
  editor: Editor | null,
  state: FormatState,
  linking: boolean,
  setLinking: (linking: boolean) => void,
): FormatButton[] {
  return [
    ...formats.map(([id, flag, toggle, Icon]) => ({
      id,
      isActive: state[flag],
      onClick: () => {
        if (!editor || editor.isDestroyed) return;
        // Focus first, so the toggle applies to the selection the editor kept.
        toggle(editor.chain().focus()).run();
      },
      svg: <Icon />,
    })),
    {
      // Active while the link editor is open, not because the cursor is in a link.
      id: 'hyperlink-button',
      isActive: linking,
      onClick: () => setLinking(true),
      svg: <LinkIcon />,
    },
  ];
}
