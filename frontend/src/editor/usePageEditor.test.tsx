import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setEditorContent } from './setEditorContent';
import { stubMissingDom } from './testEditor';
import { type PageEditorHandlers, usePageEditor } from './usePageEditor';

function handlers(): PageEditorHandlers {
  return { onChange: vi.fn(), onFocus: vi.fn(), onBlur: vi.fn() };
}

let unmount: (() => void) | undefined;
afterEach(() => {
  unmount?.();
  unmount = undefined;
});

describe('usePageEditor', () => {
  it('creates one editor and keeps it across renders with new handlers', () => {
    stubMissingDom();
    const first = handlers();
    const hook = renderHook((h: PageEditorHandlers) => usePageEditor(h), { initialProps: first });
    unmount = hook.unmount;
    const editor = hook.result.current!;
    expect(editor).not.toBeNull();
    expect(editor.view.dom.classList.contains('note-editor')).toBe(true);

    const second = handlers();
    hook.rerender(second);
    hook.rerender(second);
    expect(hook.result.current).toBe(editor);
    expect(editor.isDestroyed).toBe(false);

    // Loading is silent; an edit reaches the newest onChange with the editor's HTML.
    act(() => setEditorContent(editor, '<p>note</p>'));
    expect(second.onChange).not.toHaveBeenCalled();
    act(() => {
      editor.commands.setTextSelection(5);
      editor.commands.insertContent('s');
    });
    expect(first.onChange).not.toHaveBeenCalled();
    expect(second.onChange).toHaveBeenCalledTimes(1);
    const [text] = vi.mocked(second.onChange).mock.calls[0]!;
    expect(text()).toBe('<p>notes</p>');
  });

  it('reports focus and blur with the blur event', () => {
    stubMissingDom();
    const h = handlers();
    const hook = renderHook(() => usePageEditor(h));
    unmount = hook.unmount;
    const editor = hook.result.current!;
    const dom = editor.view.dom;
    act(() => {
      dom.dispatchEvent(new FocusEvent('focus'));
    });
    expect(h.onFocus).toHaveBeenCalledTimes(1);
    const toolbarButton = document.createElement('button');
    const blur = new FocusEvent('blur', { relatedTarget: toolbarButton });
    act(() => {
      dom.dispatchEvent(blur);
    });
    expect(h.onBlur).toHaveBeenCalledTimes(1);
    expect((h.onBlur as ReturnType<typeof vi.fn>).mock.calls[0]![0]).toBe(blur);
  });

  it('a click leaves a caret where the page selection was cleared under the focus', () => {
    stubMissingDom();
    const hook = renderHook(() => usePageEditor(handlers()));
    unmount = hook.unmount;
    const editor = hook.result.current!;
    const dom = editor.view.dom;
    document.body.append(dom);
    try {
      act(() => {
        setEditorContent(editor, '<p>note</p>');
        dom.focus();
        editor.commands.setTextSelection(5);
      });
      const caret = () => {
        const s = document.getSelection()!;
        return s.rangeCount > 0 && dom.contains(s.anchorNode);
      };
      expect(caret()).toBe(true);
      // What the drag library does while the editor keeps the focus.
      document.getSelection()!.removeAllRanges();
      // The press lands where the editor's selection already was: it changes nothing.
      act(() => editor.commands.setTextSelection(5));
      expect(caret()).toBe(false);
      act(() => {
        dom.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
      });
      expect(caret()).toBe(true);
      expect(editor.state.selection.from).toBe(5);
    } finally {
      dom.remove();
    }
  });
});
