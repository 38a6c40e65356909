// The editor's surface, optionally with a caret of its own that glides between positions.
// The caret moves by rewriting three custom properties on one element; the component
// renders again only when the caret shows or hides or starts or stops blinking.
import type { Editor } from '@tiptap/core';
import { EditorContent } from '@tiptap/react';
import {
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
  useEffect,
  useRef,
  useState,
} from 'react';
import { smoothCaretStyle } from './smoothCaretStyle';

/** After a key or a click the caret stays solid this long, then blinks again. */
export const solidMs = 500;
/** The caret is never shorter than this, in pixels. */
export const minCaretHeightPx = 12;

const modifierKeys = new Set(['Shift', 'Control', 'Meta', 'Alt']);

export interface SmoothCaretEditorProps {
  editor: Editor | null;
  smoothCaretEnabled?: boolean;
  spellCheck: boolean;
  caretColor?: string;
  caretWidthPx?: number;
  blinkMs?: number;
  className?: string;
  handleRightClick: (event: ReactMouseEvent, targetType: string) => void;
}

export function SmoothCaretEditor({
  editor,
  smoothCaretEnabled = true,
  spellCheck,
  caretColor = 'var(--text)',
  caretWidthPx = 2,
  blinkMs = 1150,
  className,
  handleRightClick,
}: SmoothCaretEditorProps) {
  const wrap = useRef<HTMLDivElement>(null);
  const caret = useRef<HTMLDivElement>(null);
  const [visible, setVisible] = useState(false);
  const [blinking, setBlinking] = useState(true);

  useEffect(() => {
    if (!smoothCaretEnabled || !editor || editor.isDestroyed) return;
    const view = editor.view;
    let solidTimer: ReturnType<typeof setTimeout> | undefined;

    const hide = () => {
      caret.current?.style.setProperty('--caret-h', '0px');
      setVisible(false);
    };

    const update = () => {
      const el = caret.current;
      const box = wrap.current;
      if (!el || !box || editor.isDestroyed) return;
      const { selection } = editor.state;
      if (!editor.isFocused || !selection.empty) return hide();
      let coords: { left: number; top: number; bottom: number };
      try {
        coords = view.coordsAtPos(selection.head);
      } catch {
        return hide();
      }
      const origin = box.getBoundingClientRect();
      const x = coords.left - origin.left + box.scrollLeft;
      const y = coords.top - origin.top + box.scrollTop;
      const height = Math.max(minCaretHeightPx, Math.round(coords.bottom - coords.top));
      el.style.setProperty('--caret-x', `${x}px`);
      el.style.setProperty('--caret-y', `${y}px`);
      el.style.setProperty('--caret-h', `${height}px`);
      setVisible(true);
    };

    const holdSolid = () => {
      setBlinking(false);
      clearTimeout(solidTimer);
      solidTimer = setTimeout(() => setBlinking(true), solidMs);
    };
    const onKey = (event: KeyboardEvent) => {
      if (!modifierKeys.has(event.key)) holdSolid();
    };
    const onFocus = () => {
      setBlinking(true);
      update();
    };
    const onBlur = () => {
      hide();
      setBlinking(true);
      clearTimeout(solidTimer);
    };

    // Every selection change comes with a transaction: one update covers both.
    editor.on('transaction', update);
    editor.on('focus', onFocus);
    editor.on('blur', onBlur);
    window.addEventListener('resize', update, { passive: true });
    window.addEventListener('scroll', update, { passive: true });
    view.dom.addEventListener('keydown', onKey, true);
    view.dom.addEventListener('click', holdSolid);
    update();

    return () => {
      editor.off('transaction', update);
      editor.off('focus', onFocus);
      editor.off('blur', onBlur);
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', update);
      view.dom.removeEventListener('keydown', onKey, true);
      view.dom.removeEventListener('click', holdSolid);
      clearTimeout(solidTimer);
      // Off (or another editor): hidden and blinking, as a fresh caret starts.
      setVisible(false);
      setBlinking(true);
    };
  }, [editor, smoothCaretEnabled]);

  const wrapStyle = {
    '--caret-color': caretColor,
    '--caret-w': `${caretWidthPx}px`,
    '--blink-ms': `${blinkMs}ms`,
  } as CSSProperties;

  return (
    <div
      ref={wrap}
      className={className ? `smooth-caret-wrap ${className}` : 'smooth-caret-wrap'}
      style={wrapStyle}
    >
      {smoothCaretEnabled && <style>{smoothCaretStyle}</style>}
      {smoothCaretEnabled && (
        <div
          ref={caret}
          className={blinking ? 'smooth-caret blinking' : 'smooth-caret solid'}
          aria-hidden="true"
          data-visible={visible ? '1' : '0'}
        />
      )}
      <EditorContent
        editor={editor}
        spellCheck={spellCheck}
        style={{ caretColor: smoothCaretEnabled ? 'transparent' : 'var(--text)' }}
        onContextMenu={(event) => {
          // With Meta held the web view's own menu shows (spelling suggestions).
          if (!event.metaKey) handleRightClick(event, 'noteeditor');
        }}
      />
    </div>
  );
}
