// Where the page's one editor goes. The editor's module arrives after the page's first
// frame (`parts/laterParts`); the editor itself is created when the first note is asked
// for: `wanted` turns true, the page creates the editor once its module is there and hands
// it over through `attach`. Until then `editor` holds null; whatever waits for the editor
// (`ready`) goes on once it has been attached.
import type { Editor } from '@tiptap/core';
import type { PageEditorHostProps } from '../editor/PageEditorHost';
import type { LazyPart } from '../parts/lazyPart';
import type { EditorPart } from '../parts/laterParts';
import { createStore, type Store } from '../store/createStore';
import type { KeySink } from './typeAhead';

/** What the slot takes from the editor's module. */
export type SlotPart = LazyPart<Pick<EditorPart, 'setEditorContent' | 'editorSink'>>;

export interface EditorSlot {
  /** The page's editor: null until it has been created. */
  editor: Store<Editor | null>;
  /** Whether the page should create the editor yet (from the first note asked for on). */
  wanted: Store<boolean>;
  /** Takes the editor the page created, and null when it is gone. */
  attach: PageEditorHostProps['attach'];
  /** Settles once the editor exists, loading its module first if needed; rejects when that fails. */
  ready: () => Promise<unknown>;
  /** Replaces the editor's whole document, when there is an editor. */
  setContent: (html: string) => void;
  /** Where keys go when the editor has the focus; null when it does not. */
  focusedSink: () => KeySink | null;
}

export function createEditorSlot(part: SlotPart): EditorSlot {
  const editor = createStore<Editor | null>(null);
  const wanted = createStore(false);
  let waiting: (() => void)[] = [];

  return {
    editor,
    wanted,
    attach(created) {
      editor.set(created);
      if (!created) return;
      const ready = waiting;
      waiting = [];
      for (const resolve of ready) resolve();
    },
    ready() {
      if (editor.get()) return Promise.resolve();
      wanted.set(true);
      const created = new Promise<void>((resolve) => waiting.push(resolve));
      return Promise.all([part.load(), created]);
    },
    setContent(html) {
      const current = editor.get();
      const loaded = part.loaded.get();
      if (current && loaded) loaded.setEditorContent(current, html);
    },
    focusedSink() {
      const current = editor.get();
      const loaded = part.loaded.get();
      if (current && loaded && !current.isDestroyed && current.view.hasFocus()) return loaded.editorSink(current);
      return null;
    },
  };
}
