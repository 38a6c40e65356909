// Keys typed while a note opens: held from the Enter that names a new note (or from the
// click that opens one) and handed, in order, to the field that takes the focus.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLaterParts } from '../parts/laterParts';
import { stubMissingDom } from '../editor/testEditor';
import { page } from '../page';
import { type AppBackEnd, DATA_FOLDER, installAppBackEnd, noteAt } from '../test/appBackEnd';
import { removeBridge } from '../test/fakeBridge';
import { createTypeAhead, fieldSink, type KeySink } from './typeAhead';

function press(target: EventTarget, key: string, init: KeyboardEventInit = {}): boolean {
  return target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
}

function recorder(): KeySink & { got: string[] } {
  const got: string[] = [];
  return { got, text: (t) => got.push(t), key: (k) => got.push(`<${k}>`) };
}

describe('createTypeAhead', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  it('holds the typing keys while held, in order, and lets every key pass once released', () => {
    const typeAhead = createTypeAhead(document);
    expect(press(document.body, 'a')).toBe(true);
    const release = typeAhead.hold();
    const inner = typeAhead.hold();
    const passed = ['x', 'Backspace', 'y', 'z', 'Enter', 'é', 'Shift', 'ArrowLeft', 'Tab'].map((k) => press(document.body, k));
    expect(press(document.body, 'c', { ctrlKey: true })).toBe(true);
    expect(press(document.body, 'q', { isComposing: true })).toBe(true);
    inner();
    inner(); // a release twice counts once
    expect(typeAhead.holding()).toBe(true);
    expect(press(document.body, 'w')).toBe(false);
    const sink = recorder();
    typeAhead.deliver(sink);
    expect(sink.got).toEqual(['x', '<Backspace>', 'yz', '<Enter>', 'éw']);
    expect(passed).toEqual([false, false, false, false, false, false, true, true, true]);
    release();
    expect(typeAhead.holding()).toBe(false);
    expect(press(document.body, 'b')).toBe(true);
  });

  it('leaves alone the keys of a field that is not the note\'s, and forgets dropped keys', () => {
    const other = document.body.appendChild(document.createElement('input'));
    const typeAhead = createTypeAhead(document, { belongs: (t) => t !== other });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const release = typeAhead.hold();
    expect(press(other, 'o')).toBe(true);
    press(document.body, 'a');
    typeAhead.drop();
    press(document.body, 'b');
    const sink = recorder();
    typeAhead.deliver(sink);
    expect(sink.got).toEqual(['b']);
    press(document.body, 'c');
    release();
    expect(console.warn).toHaveBeenCalledTimes(1);
  });

  it('a text field takes held keys at its caret', () => {
    const field = document.body.appendChild(document.createElement('textarea'));
    field.value = 'Plan';
    field.setSelectionRange(2, 2);
    const changes: string[] = [];
    const enter = vi.fn();
    const sink = fieldSink(field, (t) => changes.push(t), enter);
    sink.text('xy');
    sink.key('Backspace');
    field.setSelectionRange(0, 1);
    sink.key('Backspace');
    sink.key('Enter');
    expect(changes).toEqual(['Plxyan', 'Plxan', 'lxan']);
    expect(field.selectionStart).toBe(0);
    expect(enter).toHaveBeenCalledTimes(1);
  });
});

describe('keys typed while a note opens', () => {
  let backEnd: AppBackEnd;
  let answer: (() => void) | null;

  beforeAll(async () => {
    await loadLaterParts();
  });
  beforeEach(() => {
    stubMissingDom();
    backEnd = installAppBackEnd({ Alpha: '<p>alpha</p>' });
    answer = null;
    // The new note's answer waits until the test lets it through.
    backEnd.fake.on('create_note', ({ title }) => {
      const made = noteAt(9, String(title));
      backEnd.files.set(made.path, '');
      return new Promise((resolve) => (answer = () => resolve(made)));
    });
  });
  afterEach(() => {
    cleanup();
    removeBridge();
  });

  async function newNoteThenType(name: string, after: string) {
    const user = userEvent.setup();
    fireEvent.click(document.getElementById('fileplus-button')!);
    const input = await screen.findByLabelText('New file name');
    await user.type(input, `${name}{Enter}`);
    await user.keyboard(after);
    await waitFor(() => expect(answer).not.toBeNull());
    await act(async () => answer!());
    await waitFor(() => expect(screen.queryByLabelText('New file name')).toBeNull());
  }

  it('the first note opened: they reach its title field, in order', async () => {
    render(page());
    await screen.findByText('Alpha');
    await newNoteThenType('Plan', ' two{Backspace}o');
    await waitFor(() => expect((document.getElementById('title') as HTMLTextAreaElement).value).toBe('Plan two'));
    expect(document.activeElement?.id).toBe('title');
  });

  it('another note opened: they reach the editor, in order', async () => {
    const user = userEvent.setup();
    render(page());
    fireEvent.click(await screen.findByText('Alpha'));
    await waitFor(() => expect(document.querySelector('.note-editor')?.textContent).toBe('alpha'));
    await user.click(document.querySelector('.note-editor')!);
    await newNoteThenType('Plan', 'ab{Enter}c');
    await waitFor(() =>
      expect([...document.querySelectorAll('.note-editor p')].map((p) => p.textContent)).toEqual(['ab', 'c']),
    );
    expect((document.getElementById('title') as HTMLTextAreaElement).value).toBe('Plan');
    await waitFor(() => expect(backEnd.files.get(`${DATA_FOLDER}/Plan.penm`)).toBe('<p>ab</p><p>c</p>'));
  });

  it('a note opened from its row: the keys typed after the click reach its field', async () => {
    const user = userEvent.setup();
    let read: (() => void) | null = null;
    backEnd.fake.on('get_title', () => new Promise((resolve) => (read = () => resolve('Alpha'))));
    render(page());
    fireEvent.click(await screen.findByText('Alpha'));
    await user.keyboard('xy');
    await waitFor(() => expect(read).not.toBeNull());
    await act(async () => read!());
    await waitFor(() => expect((document.getElementById('title') as HTMLTextAreaElement).value).toBe('Alphaxy'));
  });
});
