import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LinkEditor } from './LinkEditor';
import { selectionRect } from './selectionRect';
import { setEditorContent } from './setEditorContent';
import { createTestEditor, destroyTestEditors } from './testEditor';

afterEach(() => {
  cleanup();
  destroyTestEditors();
  vi.useRealTimers();
});

// jsdom has no layout: position p lies at x = 100 + 10p on one line from y = 200 to 220.
function laidOut(html: string): Editor {
  const editor = createTestEditor();
  setEditorContent(editor, html);
  editor.view.coordsAtPos = (pos: number) => {
    const left = 100 + 10 * pos;
    return { left, right: left, top: 200, bottom: 220 };
  };
  return editor;
}

function select(editor: Editor, from: number, to = from) {
  act(() => {
    editor.commands.setTextSelection({ from, to });
  });
}

function open(editor: Editor) {
  const setLinking = vi.fn();
  const view = render(<LinkEditor editor={editor} setLinking={setLinking} />);
  const field = view.container.querySelector<HTMLInputElement>('input.link-item.link-input')!;
  const close = view.container.querySelector<HTMLElement>('div.link-item.link-close')!;
  return { ...view, field, close, setLinking };
}

// The link editor opened on the note with the selection from..to, then `typed` in the field.
function openTyping(html: string, from: number, to: number, typed: string) {
  const editor = laidOut(html);
  select(editor, from, to);
  const t = open(editor);
  fireEvent.change(t.field, { target: { value: typed } });
  return { ...t, editor };
}

// Open over "two" of "one two three".
const openOverTwo = (typed: string) => openTyping('<p>one two three</p>', 5, 8, typed);

describe('selectionRect', () => {
  it('spans the two ends in whole pixels', () => {
    const editor = laidOut('<p>one two three</p>');
    editor.view.coordsAtPos = (pos: number) =>
      pos === 2
        ? { left: 110.4, right: 110.4, top: 300.6, bottom: 320 }
        : { left: 155.2, right: 155.2, top: 300.2, bottom: 320 };
    select(editor, 2, 6);
    expect(selectionRect(editor)).toEqual({ x: 133, y: 300, width: 45 });
    // Ends on two lines: the box spans both.
    editor.view.coordsAtPos = (pos: number) =>
      pos === 2
        ? { left: 300, right: 300, top: 100, bottom: 120 }
        : { left: 50, right: 50, top: 120, bottom: 140 };
    expect(selectionRect(editor)).toEqual({ x: 175, y: 100, width: 250 });
  });
});

describe('LinkEditor', () => {
  it('opens over the selection with the link address, at least 150 px wide, and takes the focus', () => {
    vi.useFakeTimers();
    const editor = laidOut('<p>see <a href="https://example.com/a">the page</a></p>');
    select(editor, 7);
    const t = open(editor);
    expect(t.field.value).toBe('https://example.com/a');
    expect(t.field.placeholder).toBe('URL...');
    expect(t.field.parentElement!.className).toBe('link-wrapper');
    expect(t.field.style.left).toBe('170px');
    expect(t.field.style.top).toBe('190px');
    expect(t.field.style.width).toBe('150px');
    expect(t.field.style.transform).toBe('translate(-50%, -100%)');
    expect(t.close.textContent).toBe('x');
    expect(t.close.style.top).toBe('195px');
    expect(t.close.style.transform).toBe('translateX(115px)');
    expect(document.activeElement).not.toBe(t.field);
    act(() => vi.advanceTimersByTime(0));
    expect(document.activeElement).toBe(t.field);
  });

  it('follows the selection and takes its width when wider than the minimum', () => {
    const editor = laidOut('<p>a long line of text to select here</p>');
    select(editor, 1);
    const t = open(editor);
    select(editor, 2, 30); // 280 px wide
    expect(t.field.style.width).toBe('280px');
    expect(t.field.style.left).toBe('260px');
    editor.view.coordsAtPos = (pos: number) => ({ left: pos, right: pos, top: 50, bottom: 60 });
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(t.field.style.top).toBe('40px');
    editor.view.coordsAtPos = (pos: number) => ({ left: pos, right: pos, top: 70, bottom: 80 });
    act(() => {
      document.body.dispatchEvent(new Event('scroll'));
    });
    expect(t.field.style.top).toBe('60px');
  });

  it.each([
    ['a bare host name', 'example.com', 'https://example.com'],
    ['mailto', 'mailto:a@example.com', 'mailto:a@example.com'],
    ['a host with a port', 'localhost:8080/x', 'https://localhost:8080/x'],
  ])('Enter applies %s and closes', (_what, typed, href) => {
    const { editor, ...t } = openOverTwo(`  ${typed} `);
    fireEvent.keyDown(t.field, { key: 'Enter' });
    expect(editor.getHTML()).toBe(`<p>one <a href="${href}">two</a> three</p>`);
    // Focusing the editor blurs the field: that blur does not apply or close again.
    fireEvent.blur(t.field);
    expect(t.setLinking.mock.calls).toEqual([[false]]);
  });

  it.each([
    ['blanks', '   '],
    ['a javascript address', 'javascript:alert(1)'],
    ['a tel address', 'tel:+15551234'],
  ])('Enter with %s applies nothing and stays open', (_what, typed) => {
    const { editor, ...t } = openOverTwo(typed);
    fireEvent.keyDown(t.field, { key: 'Enter' });
    expect(editor.getHTML()).toBe('<p>one two three</p>');
    expect(t.setLinking).not.toHaveBeenCalled();
    expect(t.field.value).toBe(typed);
  });

  it('Enter in a link replaces the whole link', () => {
    const html = '<p>see <a href="https://old.example">the page</a> now</p>';
    const { editor, ...t } = openTyping(html, 8, 8, 'new.example');
    fireEvent.keyDown(t.field, { key: 'Enter' });
    expect(editor.getHTML()).toBe('<p>see <a href="https://new.example">the page</a> now</p>');
  });

  it('Escape closes without applying', () => {
    const { editor, ...t } = openOverTwo('example.com');
    fireEvent.keyDown(t.field, { key: 'Escape' });
    fireEvent.blur(t.field);
    expect(editor.getHTML()).toBe('<p>one two three</p>');
    expect(t.setLinking.mock.calls).toEqual([[false]]);
  });

  it.each([
    ['a valid address applies it', 'example.com', '<p>one <a href="https://example.com">two</a> three</p>'],
    ['an empty text changes nothing', '', '<p>one two three</p>'],
    ['an invalid address changes nothing', 'exa mple', '<p>one two three</p>'],
  ])('leaving the field with %s and closes', (_what, typed, html) => {
    const { editor, ...t } = openOverTwo(typed);
    fireEvent.blur(t.field);
    expect(editor.getHTML()).toBe(html);
    expect(t.setLinking.mock.calls).toEqual([[false]]);
  });

  it('the close control keeps the focus in the field and removes the whole link', () => {
    const editor = laidOut('<p>see <a href="https://example.com">the page</a> now</p>');
    select(editor, 8);
    const t = open(editor);
    act(() => t.field.focus());
    expect(fireEvent.mouseDown(t.close)).toBe(false);
    fireEvent.click(t.close);
    expect(editor.getHTML()).toBe('<p>see the page now</p>');
    fireEvent.blur(t.field);
    expect(t.setLinking.mock.calls).toEqual([[false]]);
  });

  it('a collapsed cursor outside a link links what is typed next', () => {
    const { editor, ...t } = openTyping('<p>ab</p>', 2, 2, 'example.com');
    fireEvent.keyDown(t.field, { key: 'Enter' });
    act(() => {
      editor.commands.insertContent('X');
    });
    expect(editor.getHTML()).toBe('<p>a<a href="https://example.com">X</a>b</p>');
  });
});
