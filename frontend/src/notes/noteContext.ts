// The open note of the page, for the components below `App`: the editor, the note's view
// and its operations, each keeping its identity for the page's life.
import type { Editor } from '@tiptap/core';
import { createContext, useContext } from 'react';
import { useStore } from '../store/createStore';
import type { OpenNote } from './createOpenNote';

export const NoteContext = createContext<OpenNote | null>(null);

export function useNote(): OpenNote {
  const note = useContext(NoteContext);
  if (!note) throw new Error('[app] no open note above this component');
  return note;
}

const same = (editor: Editor | null) => editor;

/** The page's editor, once it has been created (null before); renders again when it is. */
export function useNoteEditor(): Editor | null {
  return useStore(useNote().editor, same);
}
