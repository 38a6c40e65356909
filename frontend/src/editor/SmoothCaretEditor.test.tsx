import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { Editor } from '@tiptap/core';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setEditorContent } from './setEditorContent';
import { SmoothCaretEditor, type SmoothCaretEditorProps } from './SmoothCaretEditor';
import { createTestEditor, destroyTestEditors } from './testEditor';

afterEach(() => {
  cleanup();
  destroyTestEditors();
  vi.useRealTimers();
});

// jsdom has no layout: position p lies at x = 100 + 10p, y from 50 to 58 (8 px of text).
function laidOutEditor(): Editor {
  const editor = createTestEditor();
  setEditorContent(editor, '<p>some text here</p>');
  editor.view.coordsAtPos = (pos: number) => {
    const left = 100 + 10 * pos;
    return { left, right: left, top: 50, bottom: 58 };
  };
  return editor;
}

function mount(editor: Editor, overrides: Partial<SmoothCaretEditorProps> = {}) {
  const props = { editor, spellCheck: true, handleRightClick: vi.fn(), ...overrides };
  let commits = 0;
  const view = render(
    <Profiler id="caret" onRender={() => (commits += 1)}>
      <SmoothCaretEditor {...props} />
    </Profiler>,
  );
  const wrap = view.container.querySelector<HTMLElement>('.smooth-caret-wrap')!;
  // The wrapper sits at (20, 10) and is scrolled by (0, 30).
  wrap.getBoundingClientRect = () => new DOMRect(20, 10, 800, 600);
  Object.defineProperty(wrap, 'scrollTop', { value: 30 });
  const caret = () => view.container.querySelector<HTMLElement>('.smooth-caret');
  const rerender = (next: Partial<SmoothCaretEditorProps>) =>
    view.rerender(
      <Profiler id="caret" onRender={() => (commits += 1)}>
        <SmoothCaretEditor {...props} {...next} />
      </Profiler>,
    );
  return { ...view, props, wrap, caret, rerender, commits: () => commits };
}

function focus(editor: Editor) {
  act(() => {
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
  });
}

function caretPlace(el: HTMLElement) {
  return ['--caret-x', '--caret-y', '--caret-h'].map((p) => el.style.getPropertyValue(p));
}

describe('SmoothCaretEditor', () => {
  it('renders the surface with its settings and the caret element', () => {
    const editor = laidOutEditor();
    const t = mount(editor, { spellCheck: false, className: 'extra' });
    expect(t.wrap.className).toBe('smooth-caret-wrap extra');
    expect(t.wrap.style.getPropertyValue('--caret-color')).toBe('var(--text)');
    expect(t.wrap.style.getPropertyValue('--caret-w')).toBe('2px');
    expect(t.wrap.style.getPropertyValue('--blink-ms')).toBe('1150ms');
    const surface = t.wrap.querySelector<HTMLElement>(':scope > div:not(.smooth-caret)')!;
    expect(surface.getAttribute('spellcheck')).toBe('false');
    expect(surface.style.caretColor).toBe('transparent');
    expect(surface.querySelector('.note-editor')).toBe(editor.view.dom);
    expect(t.caret()!.className).toBe('smooth-caret blinking');
    expect(t.caret()!.getAttribute('aria-hidden')).toBe('true');
    expect(t.caret()!.dataset.visible).toBe('0');
    expect(t.wrap.querySelector('style')!.textContent).toContain('@keyframes caret-blink');
  });

  it('shows the caret at the head while focused and hides it for a range', () => {
    const editor = laidOutEditor();
    const t = mount(editor);
    act(() => {
      editor.commands.setTextSelection(3);
    });
    expect(t.caret()!.dataset.visible).toBe('0'); // not focused yet
    focus(editor);
    expect(t.caret()!.dataset.visible).toBe('1');
    // x = 130 - 20 + 0, y = 50 - 10 + 30, height 8 → at least 12.
    expect(caretPlace(t.caret()!)).toEqual(['110px', '70px', '12px']);

    act(() => {
      editor.commands.setTextSelection({ from: 2, to: 6 });
    });
    expect(t.caret()!.dataset.visible).toBe('0');
    expect(t.caret()!.style.getPropertyValue('--caret-h')).toBe('0px');
    act(() => {
      editor.commands.setTextSelection(6);
    });
    expect(t.caret()!.dataset.visible).toBe('1');
    expect(caretPlace(t.caret()!)).toEqual(['140px', '70px', '12px']);
  });

  it('moves the caret without rendering again', () => {
    const editor = laidOutEditor();
    const t = mount(editor);
    focus(editor);
    const settled = t.commits();
    act(() => {
      for (const ch of 'abc') editor.commands.insertContent(ch);
      editor.commands.setTextSelection(2);
    });
    expect(caretPlace(t.caret()!)[0]).toBe('100px');
    expect(t.commits()).toBe(settled);
  });

  it('hides the caret when the coordinates cannot be taken, and on blur', () => {
    const editor = laidOutEditor();
    const t = mount(editor);
    focus(editor);
    expect(t.caret()!.dataset.visible).toBe('1');
    editor.view.coordsAtPos = () => {
      throw new Error('no layout');
    };
    act(() => {
      editor.commands.setTextSelection(4);
    });
    expect(t.caret()!.dataset.visible).toBe('0');

    editor.view.coordsAtPos = (pos: number) => ({ left: pos, right: pos, top: 0, bottom: 20 });
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(t.caret()!.dataset.visible).toBe('1');
    act(() => {
      editor.view.dom.dispatchEvent(new FocusEvent('blur'));
    });
    expect(t.caret()!.dataset.visible).toBe('0');
  });

  it('stays solid while typing and blinks again 500 ms after the last key', () => {
    vi.useFakeTimers();
    const editor = laidOutEditor();
    const t = mount(editor);
    focus(editor);
    const root = editor.view.dom;
    fireEvent.keyDown(root, { key: 'Shift' });
    expect(t.caret()!.className).toBe('smooth-caret blinking');
    fireEvent.keyDown(root, { key: 'a' });
    expect(t.caret()!.className).toBe('smooth-caret solid');
    act(() => vi.advanceTimersByTime(400));
    fireEvent.keyDown(root, { key: 'b' });
    act(() => vi.advanceTimersByTime(400));
    expect(t.caret()!.className).toBe('smooth-caret solid');
    act(() => vi.advanceTimersByTime(100));
    expect(t.caret()!.className).toBe('smooth-caret blinking');

    fireEvent.click(root);
    expect(t.caret()!.className).toBe('smooth-caret solid');
    act(() => {
      root.dispatchEvent(new FocusEvent('blur'));
    });
    expect(t.caret()!.className).toBe('smooth-caret blinking');
  });

  it('turned off: no caret or style element, the native caret in the text colour', () => {
    const editor = laidOutEditor();
    const t = mount(editor);
    focus(editor);
    t.rerender({ smoothCaretEnabled: false });
    expect(t.caret()).toBeNull();
    expect(t.wrap.querySelector('style')).toBeNull();
    const surface = t.wrap.querySelector<HTMLElement>(':scope > div')!;
    expect(surface.style.caretColor).toBe('var(--text)');
    // On again: a fresh caret, shown at the head of the focused editor.
    t.rerender({ smoothCaretEnabled: true });
    expect(t.caret()!.className).toBe('smooth-caret blinking');
    expect(t.caret()!.dataset.visible).toBe('1');
  });

  it('hands a right-click to the shell as noteeditor unless Meta is held', () => {
    const editor = laidOutEditor();
    const t = mount(editor);
    fireEvent.contextMenu(editor.view.dom);
    expect(t.props.handleRightClick).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'contextmenu' }),
      'noteeditor',
    );
    fireEvent.contextMenu(editor.view.dom, { metaKey: true });
    expect(t.props.handleRightClick).toHaveBeenCalledTimes(1);
  });
});
