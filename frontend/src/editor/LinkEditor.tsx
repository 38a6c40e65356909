// The floating address field for the link at the selection. Enter applies a valid address
// and closes; Escape closes; leaving the field applies what it can and closes; the close
// control removes the link. A text is applied at most once per opening.
import type { Editor } from '@tiptap/core';
import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import { isOpenableUrl, linkFieldMinWidth, normalizeLinkUrl } from './linkRules';
import { type SelectionRect, selectionRect } from './selectionRect';

export interface LinkEditorProps {
  editor: Editor | null;
  setLinking: (linking: boolean) => void;
}

const unplaced: SelectionRect = { x: 0, y: 0, width: 0 };

function place(editor: Editor | null, previous: SelectionRect): SelectionRect {
  if (!editor || editor.isDestroyed) return previous;
  try {
    const next = selectionRect(editor);
    const same = next.x === previous.x && next.y === previous.y && next.width === previous.width;
    return same ? previous : next;
  } catch {
    return previous;
  }
}

/** The address to set for a typed text, or null when it may not become a link. */
function addressFor(text: string): string | null {
  const href = normalizeLinkUrl(text);
  return href !== '' && isOpenableUrl(href) ? href : null;
}

export function LinkEditor({ editor, setLinking }: LinkEditorProps) {
  const [text, setText] = useState(() => {
    const href: unknown = editor?.getAttributes('link').href;
    return typeof href === 'string' ? href : '';
  });
  const [rect, setRect] = useState(() => place(editor, unplaced));
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);

  useEffect(() => {
    const update = () => setRect((previous) => place(editor, previous));
    editor?.on('selectionUpdate', update);
    editor?.on('transaction', update);
    window.addEventListener('scroll', update, true);
    window.addEventListener('resize', update);
    return () => {
      editor?.off('selectionUpdate', update);
      editor?.off('transaction', update);
      window.removeEventListener('scroll', update, true);
      window.removeEventListener('resize', update);
    };
  }, [editor]);

  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);

  // Runs `change` and closes, once per opening. The flag is set first: focusing the editor
  // inside `change` blurs the field, and that blur must not apply a second time.
  function finish(change?: (editor: Editor) => void): void {
    if (done.current) return;
    done.current = true;
    if (change && editor && !editor.isDestroyed) change(editor);
    setLinking(false);
  }

  const setLink = (href: string) => (e: Editor) => {
    // Widened to the whole link when the cursor sits in one; a collapsed selection outside
    // a link sets the link for what is typed next.
    e.chain().focus().extendMarkRange('link').setLink({ href }).run();
  };

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>): void {
    if (event.key === 'Enter') {
      event.preventDefault();
      const href = addressFor(text);
      // An empty or invalid address leaves the field open with its text.
      if (href !== null) finish(setLink(href));
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finish();
    }
  }

  function onBlur(): void {
    const href = addressFor(text);
    finish(href === null ? undefined : setLink(href));
  }

  function removeLink(): void {
    finish((e) => e.chain().focus().extendMarkRange('link').unsetLink().run());
  }

  const fieldWidth = Math.max(linkFieldMinWidth, rect.width);
  return (
    <div className="link-wrapper">
      <input
        ref={field}
        className="link-item link-input"
        placeholder="URL..."
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={onBlur}
        style={{
          position: 'fixed',
          left: rect.x,
          top: rect.y - 10,
          width: fieldWidth,
          transform: 'translate(-50%, -100%)',
        }}
      />
      <div
        className="link-item link-close"
        // Keeps the focus in the field, so pressing here does not blur it.
        onMouseDown={(event) => event.preventDefault()}
        onClick={removeLink}
        style={{
          position: 'fixed',
          left: rect.x,
          top: rect.y - 5,
          transform: `translateX(${fieldWidth / 2 + 40}px)`,
        }}
      >
        x
      </div>
    </div>
  );
}
