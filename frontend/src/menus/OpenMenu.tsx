import { useMemo } from 'react';
import { useNote, useNoteEditor } from '../notes/noteContext';
import { useMenuShellFor } from './menuShellContext';
import { useMenuOpening } from './menuStore';
import { RightClickMenu } from './RightClickMenu';

/** The open context menu, if any: a menu of its own for each opening. */
export function OpenMenu() {
  const opening = useMenuOpening();
  const note = useNote();
  const editor = useNoteEditor();
  const menuShell = useMenuShellFor();
  const shell = useMemo(() => (opening ? menuShell(opening, note) : null), [opening, note, menuShell]);
  if (!opening || !shell) return null;
  return <RightClickMenu key={opening.key} opening={opening} shell={shell} editor={editor} />;
}
