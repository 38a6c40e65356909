import type { EditorView } from '@tiptap/pm/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeBridge, installFakeBridge, removeBridge } from '../test/fakeBridge';
import { linkFromClick, openLinksKey } from './openLinks';
import { setEditorContent } from './setEditorContent';
import { createTestEditor, destroyTestEditors } from './testEditor';

let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge();
  fake.on('plugin:opener|open_url', () => null);
  fake.on('plugin:dialog|message', () => null);
});

afterEach(() => {
  destroyTestEditors();
  removeBridge();
});

function editorWith(html: string) {
  const editor = createTestEditor();
  setEditorContent(editor, html);
  return editor;
}

function click(init: MouseEventInit, type = 'mouseup'): MouseEvent {
  return new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
}

// The event with its target set, as the browser delivers it to the handler.
function on(target: Element, event: MouseEvent): MouseEvent {
  Object.defineProperty(event, 'target', { value: target });
  return event;
}

describe('linkFromClick', () => {
  it.each([
    ['Ctrl + primary on an https link', 'a.web', { button: 0, ctrlKey: true }, 'https://example.com/x'],
    ['Meta + primary', 'a.web', { button: 0, metaKey: true }, 'https://example.com/x'],
    ['on an element inside the link', 'strong', { button: 0, ctrlKey: true }, 'https://example.com/x'],
    ['a mailto link', 'a.mail', { button: 0, ctrlKey: true }, 'mailto:a@example.com'],
    ['plain primary click', 'a.web', { button: 0 }, null],
    ['Shift + primary', 'a.web', { button: 0, shiftKey: true }, null],
    ['Alt + primary', 'a.web', { button: 0, altKey: true }, null],
    ['Ctrl + middle button', 'a.web', { button: 1, ctrlKey: true }, null],
    ['Ctrl + right button', 'a.web', { button: 2, ctrlKey: true }, null],
    ['a tel link', 'a.tel', { button: 0, ctrlKey: true }, null],
    ['a relative link', 'a.rel', { button: 0, ctrlKey: true }, null],
    ['text outside links', 'p', { button: 0, ctrlKey: true }, null],
  ] as const)('%s', (_what, selector, init, expected) => {
    // Markup as the editor renders it; the classes only name the links for the test.
    const root = document.createElement('div');
    root.innerHTML =
      '<p><a class="web" href="https://example.com/x">web <strong>bold</strong></a> ' +
      '<a class="mail" href="mailto:a@example.com">mail</a> <a class="tel" href="tel:123">tel</a> ' +
      '<a class="rel" href="notes/a.penm">rel</a> plain</p>';
    const el = root.querySelector(selector)!;
    expect(linkFromClick(on(el, click(init)), root)).toBe(expected);
  });

  it('ignores links outside the editor root and non-element targets', () => {
    const editor = editorWith('<p>x</p>');
    const outside = document.createElement('a');
    outside.href = 'https://example.com';
    document.body.append(outside);
    expect(linkFromClick(on(outside, click({ button: 0, ctrlKey: true })), editor.view.dom)).toBeNull();
    const text = editor.view.dom.querySelector('p')!.firstChild!;
    const event = click({ button: 0, ctrlKey: true });
    Object.defineProperty(event, 'target', { value: text });
    expect(linkFromClick(event, editor.view.dom)).toBeNull();
    outside.remove();
  });

  it('ignores a link with an empty href', () => {
    const root = document.createElement('div');
    root.innerHTML = '<a href="">empty</a>';
    expect(linkFromClick(on(root.firstElementChild!, click({ button: 0, ctrlKey: true })), root)).toBeNull();
  });
});

describe('openLinks', () => {
  function plugin(view: EditorView) {
    const found = openLinksKey.get(view.state);
    if (!found) throw new Error('openLinks plugin missing');
    return found.props;
  }

  it('opens a Ctrl+click once through the opener and handles the release', async () => {
    const editor = editorWith('<p><a href="https://example.com/x">web</a></p>');
    const link = editor.view.dom.querySelector('a')!;
    const release = on(link, click({ button: 0, ctrlKey: true }));
    const handled = plugin(editor.view).handleClick!.call(
      openLinksKey.get(editor.view.state)!,
      editor.view,
      1,
      release,
    );
    expect(handled).toBe(true);
    expect(release.defaultPrevented).toBe(true);

    // The click that follows the release is cancelled, so nothing else opens it.
    const followUp = click({ button: 0, ctrlKey: true }, 'click');
    link.dispatchEvent(followUp);
    expect(followUp.defaultPrevented).toBe(true);

    await vi.waitFor(() => expect(fake.calls('plugin:opener|open_url')).toEqual([{ url: 'https://example.com/x' }]));
  });

  it.each(['tel:+15551234', 'ftp://files.example.com/x', 'file:///home/u/a.txt'])(
    'keeps a stored %s link in the note but opens nothing on Ctrl+click',
    async (href) => {
      const editor = editorWith(`<p><a href="${href}">other</a></p>`);
      const link = editor.view.dom.querySelector('a')!;
      expect(link.getAttribute('href')).toBe(href);
      const release = on(link, click({ button: 0, ctrlKey: true }));
      expect(
        plugin(editor.view).handleClick!.call(openLinksKey.get(editor.view.state)!, editor.view, 1, release),
      ).toBe(false);
      await Promise.resolve();
      expect(fake.calls('plugin:opener|open_url')).toEqual([]);
      expect(editor.getHTML()).toBe(`<p><a href="${href}">other</a></p>`);
    },
  );

  it('leaves a plain click to the editor and opens nothing', async () => {
    const editor = editorWith('<p><a href="https://example.com/x">web</a></p>');
    const link = editor.view.dom.querySelector('a')!;
    const release = on(link, click({ button: 0 }));
    expect(
      plugin(editor.view).handleClick!.call(openLinksKey.get(editor.view.state)!, editor.view, 1, release),
    ).toBe(false);
    expect(release.defaultPrevented).toBe(false);
    await Promise.resolve();
    expect(fake.calls('plugin:opener|open_url')).toEqual([]);
  });

  it.each([
    ['plain', {}],
    ['Shift', { shiftKey: true }],
    ['Ctrl on a tel link', { ctrlKey: true }],
  ])('cancels the default of every click on a link in the editor (%s)', (_what, init) => {
    const editor = editorWith('<p><a href="https://example.com">web</a> <a href="tel:1">tel</a> text</p>');
    for (const a of editor.view.dom.querySelectorAll('a')) {
      const event = click({ button: 0, ...init }, 'click');
      a.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    const text = click({ button: 0, ...init }, 'click');
    editor.view.dom.querySelector('p')!.dispatchEvent(text);
    expect(text.defaultPrevented).toBe(false);
  });

  it('logs and shows a failure to open', async () => {
    fake.on('plugin:opener|open_url', () => {
      throw new Error('no handler');
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = editorWith('<p><a href="https://example.com/x">web</a></p>');
    const link = editor.view.dom.querySelector('a')!;
    plugin(editor.view).handleClick!.call(
      openLinksKey.get(editor.view.state)!,
      editor.view,
      1,
      on(link, click({ button: 0, ctrlKey: true })),
    );
    await vi.waitFor(() =>
      expect(fake.calls('plugin:dialog|message')).toEqual([
        { message: "Couldn't open the link:\nhttps://example.com/x", title: 'Link', kind: 'error' },
      ]),
    );
    expect(log).toHaveBeenCalledWith('Failed to open link:', 'https://example.com/x', expect.any(Error));
    expect(editor.getHTML()).toBe('<p><a href="https://example.com/x">web</a></p>');
  });

  it('logs when the error message cannot be shown either', async () => {
    fake.on('plugin:opener|open_url', () => {
      throw new Error('no handler');
    });
    fake.on('plugin:dialog|message', () => {
      throw new Error('no dialog');
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = editorWith('<p><a href="https://example.com/x">web</a></p>');
    plugin(editor.view).handleClick!.call(
      openLinksKey.get(editor.view.state)!,
      editor.view,
      1,
      on(editor.view.dom.querySelector('a')!, click({ button: 0, ctrlKey: true })),
    );
    await vi.waitFor(() =>
      expect(log).toHaveBeenCalledWith('Failed to show link-open error:', expect.any(Error)),
    );
  });
});
