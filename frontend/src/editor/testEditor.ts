// Test helper: the page's editor in jsdom, mounted in the document. jsdom has no layout, so
// ranges answer empty rectangles where the editor asks for them (scrolling the selection
// into view); tests that need real coordinates stub `coordsAtPos` themselves. It has no
// ClipboardEvent either, which the editor builds for a programmatic paste.
import { Editor, type EditorOptions } from '@tiptap/core';
import { editorExtensions } from './editorExtensions';

function emptyRects(): DOMRectList {
  const list = [] as unknown as DOMRectList & DOMRect[];
  Object.defineProperty(list, 'item', { value: () => null });
  return list;
}

export function stubMissingDom(): void {
  const proto = Range.prototype as Partial<Range>;
  proto.getClientRects ??= emptyRects;
  proto.getBoundingClientRect ??= () => new DOMRect(0, 0, 0, 0);
  document.elementFromPoint ??= () => null;
  globalThis.ClipboardEvent ??= class extends Event {
    readonly clipboardData: DataTransfer | null = null;
  } as typeof ClipboardEvent;
}

const created: Editor[] = [];

export function createTestEditor(options: Partial<EditorOptions> = {}): Editor {
  stubMissingDom();
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({
    element,
    extensions: [...editorExtensions],
    editorProps: { attributes: { class: 'note-editor' } },
    ...options,
  });
  created.push(editor);
  return editor;
}

/** Destroys every editor made by `createTestEditor` and removes its element. */
export function destroyTestEditors(): void {
  for (const editor of created.splice(0)) {
    const element = editor.options.element;
    editor.destroy();
    if (element instanceof Element) element.remove();
  }
}
