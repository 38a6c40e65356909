import { afterEach, describe, expect, it } from 'vitest';
import {
  editableBlocks,
  editableWindow,
  type Interval,
  readOnlyRule,
  WINDOW_MARGIN as M,
  WINDOW_MIN_BLOCKS,
} from './editableWindow';
import { editorExtensions } from './editorExtensions';
import { setEditorContent } from './setEditorContent';
import { createTestEditor, destroyTestEditors } from './testEditor';

afterEach(destroyTestEditors);

describe('editableBlocks', () => {
  const n = 5000;
  const cases: {
    name: string;
    count: number;
    selection: Interval;
    screen: Interval | null;
    current: Interval[] | null;
    want: Interval[] | null | 'current';
  }[] = [
    { name: 'a short note stays editable as a whole', count: WINDOW_MIN_BLOCKS, selection: [5, 5], screen: null, current: null, want: null },
    { name: 'the margin around the caret', count: n, selection: [2500, 2500], screen: null, current: null, want: [[2500 - M, 2500 + M]] },
    { name: 'clamped at the note’s ends', count: n, selection: [3, 4990], screen: null, current: null, want: null },
    { name: 'a caret near the edge of the window moves it', count: n, selection: [2500 + M - 5, 2500 + M - 5], screen: null, current: [[2500 - M, 2500 + M]], want: [[2495, 2495 + 2 * M]] },
    { name: 'a caret well inside keeps it', count: n, selection: [2510, 2510], screen: null, current: [[2500 - M, 2500 + M]], want: 'current' },
    { name: 'the screen far from the caret: both, apart', count: n, selection: [100, 100], screen: [4000, 4020], current: null, want: [[100 - M, 100 + M], [4000 - M, 4020 + M]] },
    { name: 'the screen near the caret: one range', count: n, selection: [1000, 1000], screen: [990, 1010], current: null, want: [[990 - M, 1010 + M]] },
    { name: 'a selection across many blocks is editable throughout', count: n, selection: [200, 3000], screen: null, current: null, want: [[200 - M, 3000 + M]] },
  ];
  it.each(cases)('$name', ({ count, selection, screen, current, want }) => {
    const got = editableBlocks(count, selection, screen, current);
    if (want === 'current') expect(got).toBe(current);
    else expect(got).toEqual(want);
  });
});

describe('readOnlyRule', () => {
  it.each([
    { editable: null, rule: '' },
    { editable: [[0, 9]] as Interval[], rule: 'R > :nth-child(n+11) { -webkit-user-modify: read-only; }' },
    {
      editable: [[5, 9], [20, 29]] as Interval[],
      rule:
        'R > :nth-child(-n+5),\nR > :nth-child(n+11):nth-child(-n+20),\nR > :nth-child(n+31) { -webkit-user-modify: read-only; }',
    },
    { editable: [[5, 99]] as Interval[], rule: 'R > :nth-child(-n+5) { -webkit-user-modify: read-only; }' },
  ])('marks what lies outside $editable', ({ editable, rule }) => {
    expect(readOnlyRule('R', 100, editable)).toBe(rule);
  });
});

function longNote(blocks: number) {
  const editor = createTestEditor({ extensions: [...editorExtensions, editableWindow] });
  setEditorContent(editor, Array.from({ length: blocks }, (_, i) => `<p>paragraph ${i}</p>`).join(''));
  const rule = () => document.querySelector('style[data-editable-window]')?.textContent ?? null;
  // The start of block i: each paragraph "paragraph i" is its text plus two.
  const startOf = (i: number) => {
    let pos = 0;
    editor.state.doc.forEach((_node, offset, index) => {
      if (index === i) pos = offset + 1;
    });
    return pos;
  };
  return { editor, rule, startOf };
}

describe('editableWindow in the editor', () => {
  it('leaves a short note alone', () => {
    const { rule } = longNote(WINDOW_MIN_BLOCKS);
    expect(rule()).toBe('');
  });

  it('follows the selection before the view shows it', () => {
    const { editor, rule, startOf } = longNote(1000);
    expect(rule()).toContain(`:nth-child(n+${M + 2})`);
    let seen: string | null = null;
    // By the time the editor writes its selection to the page, the rule has moved.
    editor.on('transaction', () => (seen = rule()));
    editor.commands.setTextSelection(startOf(800));
    expect(seen).toContain(`> :nth-child(-n+${800 - M}),`);
    expect(seen).toContain(`> :nth-child(n+${800 + M + 2}) {`);
  });

  it('moves to the end and back by itself, selecting across the whole note with Shift', () => {
    const { editor, startOf } = longNote(1000);
    editor.commands.setTextSelection(startOf(500));
    const key = (key: string, shift: boolean) =>
      editor.view.dom.dispatchEvent(
        new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true }),
      );
    key('End', true);
    expect(editor.state.selection.from).toBe(startOf(500));
    expect(editor.state.selection.to).toBe(editor.state.doc.content.size - 1);
    key('Home', false);
    expect(editor.state.selection.from).toBe(1);
    expect(editor.state.selection.empty).toBe(true);
  });

  it('is gone with the editor', () => {
    const { editor } = longNote(1000);
    editor.destroy();
    expect(document.querySelector('style[data-editable-window]')).toBeNull();
  });
});
