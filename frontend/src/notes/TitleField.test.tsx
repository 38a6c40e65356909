import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { applyTheme } from '../settings/displaySettings';
import { createStore } from '../store/createStore';
import { fakeNote } from '../test/explorerHarness';
import { resetPageStores } from '../test/resetPage';
import { NoteContext } from './noteContext';
import { TitleField } from './TitleField';
import type { OpenNoteView } from './createOpenNote';

// jsdom lays nothing out: the field's wrapped height is whatever the test says it is.
let wrappedHeight = 30;
const scrollHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'scrollHeight');

beforeEach(() => {
  resetPageStores();
  Object.defineProperty(HTMLElement.prototype, 'scrollHeight', {
    configurable: true,
    get: () => wrappedHeight,
  });
});

afterEach(() => {
  cleanup();
  if (scrollHeight) Object.defineProperty(HTMLElement.prototype, 'scrollHeight', scrollHeight);
  document.getElementById('theme-link')?.remove();
});

function mount() {
  const view = createStore<OpenNoteView>({ path: '/v/A.penm', editingTitle: 'A', titleInvalid: false, titleMessage: null });
  render(
    <NoteContext.Provider value={fakeNote({ view })}>
      <TitleField />
    </NoteContext.Provider>,
  );
  return { view, field: document.getElementById('title') as HTMLTextAreaElement };
}

describe('TitleField', () => {
  it('is as tall as its wrapped text whenever the text, the theme or its style sheet changes', () => {
    const { view, field } = mount();
    expect(field.style.height).toBe('30px');

    wrappedHeight = 60;
    act(() => view.set({ ...view.get(), editingTitle: 'A title long enough to wrap' }));
    expect(field.style.height).toBe('60px');

    wrappedHeight = 45;
    act(() => applyTheme('Eclipse'));
    expect(field.style.height).toBe('45px');

    // The new theme's sheet arrives after the switch and changes the font again.
    wrappedHeight = 50;
    act(() => void document.getElementById('theme-link')!.dispatchEvent(new Event('load')));
    expect(field.style.height).toBe('50px');
  });
});
