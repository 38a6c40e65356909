// The page before and after the parts that come after its first frame: what stands in
// their places first, what is asked for before they arrive, and the page once they are in.
import { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubMissingDom } from '../editor/testEditor';
import { page } from '../page';
import { installAppBackEnd } from '../test/appBackEnd';
import { removeBridge } from '../test/fakeBridge';
import { settledMarkup } from '../test/markup';
import { dialogsPart, dndPart, editorPart, loadLaterParts } from './laterParts';

// The parts stay away until a test lets them in; the menus and dialogs wait for the test.
const menusGate = await vi.hoisted(async () => {
  const { keepLaterPartsUnloaded, partGate } = await import('../test/laterParts');
  keepLaterPartsUnloaded();
  return partGate();
});
vi.mock('../app/dialogsPart', async (importOriginal) => {
  await menusGate.opened;
  return importOriginal();
});

beforeEach(() => {
  stubMissingDom();
  installAppBackEnd();
});

afterEach(() => {
  cleanup();
  removeBridge();
});

// The tests follow one page's start, as the parts arrive once per page.
describe('the page before and after its later parts', () => {
  it('renders its first frame without them: their places stand empty', () => {
    expect([editorPart, dndPart, dialogsPart].map((p) => p.loaded.get())).toEqual([null, null, null]);
    const { container } = render(page());
    expect(container.querySelector('.new-file-notice')).not.toBeNull();
    expect(container.querySelectorAll('.toolbar button')).toHaveLength(8);
    expect(container.querySelector('.dnd-root-dropzone')?.childElementCount).toBe(0);
    expect(container.querySelector('.settingsmenu')?.childElementCount).toBe(0);
    expect(container.querySelector('.warning-blur')).not.toBeNull();
  });

  it('shows what was asked for before the menus and dialogs arrived once they are there', async () => {
    const { container } = render(page());
    const settingsMenu = container.querySelector('.settingsmenu');
    await act(async () => {
      fireEvent.click(container.querySelector('#settings-button')!);
      fireEvent.contextMenu(container.querySelector('.fileexplorer')!);
    });
    expect(container.querySelector('.settingsmenu')?.childElementCount).toBe(0);
    expect(document.querySelector('.contextmenu')).toBeNull();

    await act(async () => {
      menusGate.open();
      await dialogsPart.load();
    });
    expect(document.querySelector('.contextmenu')).not.toBeNull();
    // The items go into the menu's frame as it stood: the frame is the same element.
    expect(container.querySelector('.settingsmenu')).toBe(settingsMenu);
    expect(settingsMenu?.textContent).toContain('Spellcheck');
  });

  it('shows the same page once every part is in as when they were there from the start', async () => {
    const created = vi.spyOn(Editor.prototype, 'mount');
    const before = render(page());
    await act(async () => {
      await loadLaterParts();
    });
    const arrived = await settledMarkup(before.container);
    // The editor's module is in; the editor itself waits for the first note asked for.
    expect(editorPart.loaded.get()).not.toBeNull();
    expect(created).not.toHaveBeenCalled();
    before.unmount();

    installAppBackEnd();
    const fresh = render(page());
    expect(await settledMarkup(fresh.container)).toBe(arrived);
  });
});

