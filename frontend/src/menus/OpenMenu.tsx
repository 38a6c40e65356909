import { useMemo } from 'react';
import { useNote, useNoteEditor } from '../notes/noteContext';
import { menuShell } from './menuShell';
import { useMenuOpening } from './menuStore';
import { RightClickMenu } from './RightClickMenu';

/** The open context menu, if any: a menu of its own for each opening. */
export function OpenMenu() {
  const opening = useMenuOpening();
  const note = useNote();
  const editor = useNoteEditor();
  const shell = useMemo(() => (opening ? menuShell(opening, note) : null), [opening, note]);
  if (!opening || !shell) return null;
  return <RightClickMenu key={opening.key} opening={opening} shell={shell} editor={editor} />;
}
