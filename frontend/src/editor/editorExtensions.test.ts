import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import { editorExtensions } from './editorExtensions';
import { setEditorContent } from './setEditorContent';
import { createTestEditor, destroyTestEditors } from './testEditor';

afterEach(destroyTestEditors);

const task = (checked: boolean, content: string) =>
  `<li data-checked="${checked}" data-type="taskItem"><label><input type="checkbox"${
    checked ? ' checked="checked"' : ''
  }><span></span></label><div>${content}</div></li>`;

describe('note body HTML', () => {
  it('has the twenty capabilities in order', () => {
    expect(editorExtensions.map((e) => e.name)).toEqual([
      'doc',
      'paragraph',
      'text',
      'bold',
      'italic',
      'underline',
      'bulletList',
      'orderedList',
      'listItem',
      'listKeymap',
      'heading',
      'undoRedo',
      'focus',
      'placeholder',
      'link',
      'openLinks',
      'color',
      'textStyle',
      'taskItem',
      'taskList',
    ]);
  });

  const nestedTasks = `<ul data-type="taskList">${task(true, '<p>done</p>')}${task(
    false,
    `<p>todo</p><ul data-type="taskList">${task(false, '<p>sub</p>')}</ul>`,
  )}</ul>`;

  // [what, HTML read from a note, HTML the editor writes back when it differs]
  const cases: [string, string, string?][] = [
    ['paragraphs', '<p>one</p><p>two</p>'],
    ['empty note', '', '<p></p>'],
    [
      'bold, italic, underline',
      '<p><strong>b</strong> <em>i</em> <u>u</u> <strong><em><u>all</u></em></strong></p>',
    ],
    ['b, i tags read as the marks', '<p><b>b</b><i>i</i></p>', '<p><strong>b</strong><em>i</em></p>'],
    ['headings of levels 1 and 2', '<h1>One</h1><h2>Two</h2>'],
    ['a level-3 heading loads as a paragraph', '<h3>Three</h3>', '<p>Three</p>'],
    [
      'bullet and numbered lists',
      '<ul><li><p>a</p></li></ul><ol><li><p>b</p><ul><li><p>c</p></li></ul></li></ol>',
    ],
    ['list items without paragraphs', '<ul><li>a</li></ul>', '<ul><li><p>a</p></li></ul>'],
    ['task lists, nested', nestedTasks],
    [
      'a task item holds a bullet list after its paragraph',
      `<ul data-type="taskList">${task(false, '<p>t</p><ul><li><p>x</p></li></ul>')}</ul>`,
    ],
    [
      'links keep only href',
      '<p><a href="https://example.com/a?b=1" target="_blank" rel="noopener noreferrer nofollow" class="x" title="t">x</a></p>',
      '<p><a href="https://example.com/a?b=1">x</a></p>',
    ],
    [
      'mailto and relative links are kept',
      '<p><a href="mailto:a@example.com">m</a> <a href="notes/a.penm">r</a></p>',
    ],
    [
      'links whose address runs code or embeds content lose the link, not the text',
      '<p><a href="javascript:alert(1)">j</a> <a href=" JaVa&#9;Script:alert(1)">s</a> <a href="data:text/html,x">d</a> ' +
        '<a href="&#1;DATA:text/html,x">D</a> <a href="vbscript:x">v</a> <a href="VB&#10;Script:x">V</a> <a href="  ">e</a></p>',
      '<p>j s d D v V e</p>',
    ],
    [
      'links of other schemes are kept as stored',
      '<p><a href="tel:+15551234">t</a> <a href="ftp://files.example.com/x">f</a> <a href="file:///home/u/a.txt">l</a> ' +
        '<a href="sms:123">s</a> <a href="obsidian://open?vault=x">o</a></p>',
    ],
    [
      'text colour as an inline style on a span',
      // Written back as it was read: a picked colour stays in its hexadecimal form.
      '<p><span style="color: #FF4F4F">red</span> <span style="color: rgb(1, 2, 3)">rgb</span></p>',
    ],
    [
      'scripts, images and handlers never reach the note',
      '<p onclick="alert(1)">a<img src="x" onerror="alert(1)"></p><script>alert(1)</script><style>p{}</style>',
      '<p>a</p>',
    ],
  ];

  it.each(cases)('%s', (_what, input, output = input) => {
    const editor = createTestEditor();
    setEditorContent(editor, input);
    expect(editor.getHTML()).toBe(output);
    // What the editor wrote reads back to itself.
    setEditorContent(editor, output);
    expect(editor.getHTML()).toBe(output);
  });
});

describe('links written by the editor', () => {
  function selectAll(editor: ReturnType<typeof createTestEditor>) {
    editor.commands.setTextSelection({ from: 1, to: editor.state.doc.content.size - 1 });
  }

  it('sets an allowed address with only href and refuses other schemes', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>word</p>');
    selectAll(editor);
    expect(editor.commands.setLink({ href: 'javascript:alert(1)' })).toBe(false);
    expect(editor.commands.setLink({ href: 'tel:+15551234' })).toBe(false);
    expect(editor.getHTML()).toBe('<p>word</p>');
    expect(editor.commands.setLink({ href: 'https://example.com' })).toBe(true);
    expect(editor.getHTML()).toBe('<p><a href="https://example.com">word</a></p>');
  });

  it('links a typed address with https and only href', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p></p>');
    editor.commands.insertContent('see example.com');
    editor.commands.insertContent(' ');
    expect(editor.getHTML()).toBe('<p>see <a href="https://example.com">example.com</a> </p>');
  });

  it.each([
    ['https://example.com/x', '<p><a href="https://example.com/x">word</a></p>'],
    ['example.org', '<p><a href="https://example.org">word</a></p>'],
    ['ftp://files.example.com/x', null],
  ])('pasting %s over a selection', (pasted, expected) => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>word</p>');
    selectAll(editor);
    editor.view.pasteText(pasted);
    if (expected) expect(editor.getHTML()).toBe(expected);
    else expect(editor.getHTML()).not.toContain('<a');
  });

  it('collapsed selection: the link applies to what is typed next', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>ab</p>');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 2)));
    editor.chain().setLink({ href: 'https://example.com' }).insertContent('X').run();
    expect(editor.getHTML()).toBe('<p>a<a href="https://example.com">X</a>b</p>');
  });
});
