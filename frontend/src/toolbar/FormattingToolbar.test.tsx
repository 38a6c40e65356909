import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { Editor } from '@tiptap/core';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setEditorContent } from '../editor/setEditorContent';
import { createTestEditor, destroyTestEditors } from '../editor/testEditor';
import { defaultButtonOrder } from './formatButtons';
import { FormattingToolbar, type FormattingToolbarProps } from './FormattingToolbar';

afterEach(() => {
  cleanup();
  destroyTestEditors();
});

function props(editor: Editor | null, overrides: Partial<FormattingToolbarProps> = {}) {
  return {
    editor,
    linking: false,
    setLinking: vi.fn(),
    visibleButtonIds: defaultButtonOrder,
    toolbarShown: false,
    changeToolbar: vi.fn(async () => true),
    handleRightClick: vi.fn(),
    currentTheme: 'Default',
    ...overrides,
  } satisfies FormattingToolbarProps;
}

function renderToolbar(editor: Editor | null, overrides: Partial<FormattingToolbarProps> = {}) {
  const p = props(editor, overrides);
  let commits = 0;
  const view = render(
    <Profiler id="toolbar" onRender={() => (commits += 1)}>
      <FormattingToolbar {...p} />
    </Profiler>,
  );
  const button = (id: string) => view.container.querySelector<HTMLButtonElement>(`#${id}`)!;
  return { ...view, props: p, button, commits: () => commits };
}

function select(editor: Editor, from: number, to = from) {
  act(() => {
    editor.commands.setTextSelection({ from, to });
  });
}

const active = (el: Element) => el.classList.contains('is-active');

describe('format state', () => {
  it('re-renders only when a flag changes, never while typing inside a paragraph', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>plain text <strong>bold</strong></p>');
    select(editor, 3);
    const t = renderToolbar(editor);
    const settled = t.commits();
    expect(active(t.button('bold-button'))).toBe(false);

    act(() => {
      for (const ch of 'typing') editor.commands.insertContent(ch);
    });
    select(editor, 5);
    select(editor, 2);
    expect(t.commits()).toBe(settled);

    select(editor, 20); // inside "bold"
    expect(active(t.button('bold-button'))).toBe(true);
    expect(t.commits()).toBe(settled + 1);

    select(editor, 19);
    expect(t.commits()).toBe(settled + 1);

    select(editor, 3);
    expect(active(t.button('bold-button'))).toBe(false);
    expect(t.commits()).toBe(settled + 2);
  });

  it.each([
    ['<p><em>x</em></p>', 'italic-button'],
    ['<p><u>x</u></p>', 'underline-button'],
    ['<h1>x</h1>', 'heading1-button'],
    ['<ul><li><p>x</p></li></ul>', 'list-button'],
    ['<ol><li><p>x</p></li></ol>', 'num-list-button'],
    [
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><div><p>x</p></div></li></ul>',
      'checklist-button',
    ],
  ])('%s activates only %s', (html, id) => {
    const editor = createTestEditor();
    setEditorContent(editor, html);
    const t = renderToolbar(editor);
    act(() => {
      editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    });
    const on = defaultButtonOrder.filter((b) => active(t.button(b)));
    expect(on).toEqual([id]);
  });

  it('does not mark a level-2 heading as heading 1', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<h2>x</h2>');
    const t = renderToolbar(editor);
    expect(active(t.button('heading1-button'))).toBe(false);
  });
});

describe('buttons', () => {
  it('shows the eight buttons in order with their icons', () => {
    const t = renderToolbar(null);
    const buttons = [...t.container.querySelectorAll('aside.toolbar > button')];
    expect(buttons.map((b) => b.id)).toEqual([...defaultButtonOrder]);
    const icons = buttons.map((b) => {
      const svg = b.querySelector('svg')!;
      return [b.className, svg.getAttribute('class'), svg.getAttribute('viewBox')];
    });
    expect(icons).toEqual([
      ['largeButton button', 'featherformat feather-bold', '0 0 24 24'],
      ['largeButton button', 'featherformat feather-italic', '0 0 24 24'],
      ['largeButton button', 'featherformat feather-underline', '0 0 24 24'],
      ['largeButton button', 'featherformat feather-heading-1', '0 0 16 16'],
      ['largeButton button', 'featherformat feather-list', '0 0 24 24'],
      ['largeButton button', 'featherformat feather-num-list', '0 0 40 40'],
      ['largeButton button', 'feather feather-check-square', '0 0 24 24'],
      ['largeButton button', 'featherformat feather-link', '0 0 24 24'],
    ]);
    const check = t.button('checklist-button').querySelector('svg')!;
    expect([check.getAttribute('width'), check.getAttribute('stroke-width')]).toEqual(['36', '3']);
    expect(t.button('heading1-button').querySelector('svg')!.getAttribute('stroke')).toBe('none');
  });

  it('shows the requested ids in the requested order and drops unknown ones', () => {
    const t = renderToolbar(null, {
      visibleButtonIds: ['hyperlink-button', 'nope', 'bold-button'],
    });
    const ids = [...t.container.querySelectorAll('button')].map((b) => b.id);
    expect(ids).toEqual(['hyperlink-button', 'bold-button']);
  });

  it('toggles the heading h2 → h1 → paragraph', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<h2>Title</h2>');
    const t = renderToolbar(editor);
    act(() => fireEvent.click(t.button('heading1-button')));
    expect(editor.getHTML()).toBe('<h1>Title</h1>');
    expect(active(t.button('heading1-button'))).toBe(true);
    act(() => fireEvent.click(t.button('heading1-button')));
    expect(editor.getHTML()).toBe('<p>Title</p>');
    expect(active(t.button('heading1-button'))).toBe(false);
    act(() => fireEvent.click(t.button('heading1-button')));
    expect(editor.getHTML()).toBe('<h1>Title</h1>');
  });

  it.each([
    ['bold-button', '<p>one <strong>two</strong> three</p>'],
    ['italic-button', '<p>one <em>two</em> three</p>'],
    ['underline-button', '<p>one <u>two</u> three</p>'],
    ['list-button', '<ul><li><p>one two three</p></li></ul>'],
    ['num-list-button', '<ol><li><p>one two three</p></li></ol>'],
    [
      'checklist-button',
      '<ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>one two three</p></div></li></ul>',
    ],
  ])('%s formats the kept selection', (id, html) => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>one two three</p>');
    select(editor, 5, 8); // "two"
    const t = renderToolbar(editor);
    // Pressing the button does not take the focus or the selection from the editor.
    expect(fireEvent.mouseDown(t.button(id))).toBe(false);
    act(() => fireEvent.click(t.button(id)));
    expect(editor.getHTML()).toBe(html);
    expect(editor.state.selection.from).toBeGreaterThan(1);
  });

  it('opens the link editor and is active only while it is open', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p><a href="https://example.com">in a link</a></p>');
    select(editor, 4);
    const t = renderToolbar(editor);
    expect(active(t.button('hyperlink-button'))).toBe(false);
    fireEvent.click(t.button('hyperlink-button'));
    expect(t.props.setLinking).toHaveBeenCalledWith(true);
    t.rerender(
      <FormattingToolbar {...t.props} linking={true} />,
    );
    expect(active(t.button('hyperlink-button'))).toBe(true);
  });

  it('hands a right-click on a button to the shell as "format " + id', () => {
    const t = renderToolbar(null);
    fireEvent.contextMenu(t.button('italic-button'));
    expect(t.props.handleRightClick).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'contextmenu' }),
      'format italic-button',
    );
  });

  it('does nothing without an editor', () => {
    const t = renderToolbar(null);
    for (const id of defaultButtonOrder.slice(0, 7)) {
      expect(active(t.button(id))).toBe(false);
      expect(() => fireEvent.click(t.button(id))).not.toThrow();
    }
  });
});
