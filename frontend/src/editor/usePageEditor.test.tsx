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
});
