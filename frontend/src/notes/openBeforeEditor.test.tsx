// A note asked for before the editor has arrived: the page keeps showing what it showed
// (the empty-state notice, nothing to type into) and opens the note once the editor is
// there, with its own title and text, nothing typed meanwhile landing in it.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { dialogsPart, dndPart, editorPart } from '../parts/laterParts';
import { stubMissingDom } from '../editor/testEditor';
import { page } from '../page';
import { type AppBackEnd, installAppBackEnd } from '../test/appBackEnd';
import { removeBridge } from '../test/fakeBridge';

const editorGate = await vi.hoisted(async () => {
  const { keepLaterPartsUnloaded, partGate } = await import('../test/laterParts');
  keepLaterPartsUnloaded();
  return partGate();
});
vi.mock('../editor/editorPart', async (importOriginal) => {
  await editorGate.opened;
  return importOriginal();
});

const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 20 });

let backEnd: AppBackEnd;

beforeAll(async () => {
  await Promise.all([dndPart.load(), dialogsPart.load()]);
});

beforeEach(() => {
  stubMissingDom();
  backEnd = installAppBackEnd({ Alpha: '<p>alpha</p>', Beta: '<p>beta</p>' });
});

afterEach(() => {
  cleanup();
  removeBridge();
});

describe('a note opened before the editor has arrived', () => {
  it('opens once the editor is there, the last one asked for, and keys typed before go nowhere', async () => {
    const user = userEvent.setup();
    render(page());
    const alpha = await screen.findByText('Alpha');
    await act(async () => {
      fireEvent.click(alpha);
    });
    await act(async () => {
      await user.keyboard('xyz');
      fireEvent.click(screen.getByText('Beta'));
      await new Promise((resolve) => setTimeout(resolve, 100));
    });
    // Still the page without a note: nothing read yet, nothing to type into.
    expect(editorPart.loaded.get()).toBeNull();
    expect(document.querySelector('.new-file-notice')).not.toBeNull();
    expect(document.querySelector('#title, .note-editor, [contenteditable]')).toBeNull();
    expect(backEnd.fake.calls('read_file')).toEqual([]);

    await act(async () => {
      editorGate.open();
      await until(() => expect(document.querySelector('.note-editor')?.textContent).toBe('beta'));
    });
    expect(screen.getByDisplayValue('Beta').id).toBe('title');
    expect(document.querySelector('.new-file-notice')).toBeNull();

    // The note's own editor takes what is typed into it, and only that note is saved.
    const editorEl = document.querySelector('.note-editor') as HTMLElement;
    await act(async () => {
      editorEl.innerHTML = '<p>beta typed</p>';
      await until(() => expect(backEnd.files.get(backEnd.notePath('Beta'))).toContain('beta typed'));
    });
    expect(backEnd.fake.calls('save_file').map((c) => c.path)).toEqual([backEnd.notePath('Beta')]);
    expect(backEnd.files.get(backEnd.notePath('Alpha'))).toBe('<p>alpha</p>');
  });
});
