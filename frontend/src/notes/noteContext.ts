// The open note of the page, for the components below `App`: the editor, the note's view
// and its operations, each keeping its identity for the page's life.
import { createContext, useContext } from 'react';
import type { OpenNote } from './useOpenNote';

export const NoteContext = createContext<OpenNote | null>(null);

export function useNote(): OpenNote {
  const note = useContext(NoteContext);
  if (!note) throw new Error('[app] no open note above this component');
  return note;
}
