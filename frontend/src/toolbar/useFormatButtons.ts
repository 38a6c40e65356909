// The ids of the toolbar's buttons, in the order the toolbar shows them: every button, in
// `defaultButtonOrder`. Takes what the buttons are built from, so a caller can pass the
// same inputs as to the toolbar.
import type { Editor } from '@tiptap/core';
import { defaultButtonOrder } from './formatButtons';

export function useFormatButtons(
  _editor: Editor | null,
  _linking: boolean,
  _setLinking: (linking: boolean) => void,
): readonly string[] {
  return defaultButtonOrder;
}
