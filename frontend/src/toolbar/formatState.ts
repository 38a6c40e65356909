// The editor's format state at its selection, as the toolbar shows it.
import type { Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode, ResolvedPos } from '@tiptap/pm/model';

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
  const { selection } = editor.state;
  // A caret: the nodes active there are the ones holding it, read from its resolved
  // position in as many steps as it lies deep. Asking the editor walks every block before
  // the caret, which in a long note costs each key more than the rest of this together.
  const nodes = selection.empty ? caretNodes(selection.$from) : null;
  const active = (name: string, level?: number) =>
    nodes === null
      ? editor.isActive(name, level === undefined ? undefined : { level })
      : nodes.some((n) => n.type.name === name && (level === undefined || n.attrs.level === level));
  return {
    isBold: editor.isActive('bold'),
    isItalic: editor.isActive('italic'),
    isUnderline: editor.isActive('underline'),
    isBulletList: active('bulletList'),
    isOrderedList: active('orderedList'),
    isHeading1: active('heading', 1),
    isCheckList: active('taskList'),
  };
}

/** The nodes that hold a caret at `$pos`, outermost first (the document itself not counted). */
function caretNodes($pos: ResolvedPos): ProseMirrorNode[] {
  const out: ProseMirrorNode[] = [];
  for (let depth = 1; depth <= $pos.depth; depth++) out.push($pos.node(depth));
  return out;
}

/** Field by field over the seven flags. */
export function sameFormatState(a: FormatState, b: FormatState | null): boolean {
  return b !== null && flags.every((flag) => a[flag] === b[flag]);
}
