// The first frame's markup, as the build writes it into the page, taken over by the page:
// whatever is stored (a theme, dark mode), the page takes every element over as it stands
// and ends as it would have rendered itself.
import { act, cleanup, render } from '@testing-library/react';
import { hydrateRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubMissingDom } from './editor/testEditor';
import { renderFirstFrame } from './firstFrame';
import { page } from './page';
import { installAppBackEnd } from './test/appBackEnd';
import { removeBridge } from './test/fakeBridge';
import { settledMarkup as settled } from './test/markup';
import { resetDisplaySettings } from './settings/displaySettings';

// Taking the markup over happens before any later part has arrived.
await vi.hoisted(async () => {
  const { keepLaterPartsUnloaded } = await import('./test/laterParts');
  keepLaterPartsUnloaded();
});

let roots: Root[] = [];

beforeEach(() => {
  stubMissingDom();
});

afterEach(() => {
  for (const root of roots) act(() => root.unmount());
  roots = [];
  document.body.innerHTML = '';
  cleanup();
  removeBridge();
});

// [what is stored, the settings, their mirrors in web storage, an element only that theme has]
const stored: [string, Record<string, unknown>, Record<string, string>, string | null][] = [
  ['nothing stored', {}, {}, null],
  [
    'the Mountain theme and dark mode',
    { theme: 'Mountain', darkMode: true },
    { 'penmoor.theme': 'Mountain', 'penmoor.darkMode': 'true' },
    '.bg-fixed',
  ],
  [
    'the Eclipse theme in light mode',
    { theme: 'Eclipse', darkMode: false },
    { 'penmoor.theme': 'Eclipse', 'penmoor.darkMode': 'false' },
    null,
  ],
];

function startWith(settings: Record<string, unknown>, mirrors: Record<string, string>): void {
  installAppBackEnd({}, settings);
  for (const [key, value] of Object.entries(mirrors)) localStorage.setItem(key, value);
  resetDisplaySettings();
}

describe('the first frame taken over', () => {
  it.each(stored)('with %s: every element kept, nothing mismatched', async (_what, settings, mirrors, background) => {
    // Built as the build renders it: a fresh page, nothing stored.
    startWith({}, {});
    const markup = renderFirstFrame();

    startWith(settings, mirrors);
    const container = document.createElement('div');
    container.id = 'root';
    container.innerHTML = markup;
    document.body.append(container);
    const kept = ['#explorerDetector', '.explorer', '.toolbar', '#bold-button', '.new-file-notice', '.settingsmenu'].map(
      (sel) => [sel, container.querySelector(sel)] as const,
    );
    const mismatch = vi.fn();
    const errors = vi.spyOn(console, 'error');
    await act(async () => {
      roots.push(hydrateRoot(container, page(), { onRecoverableError: mismatch }));
    });
    expect(mismatch).not.toHaveBeenCalled();
    // React reports attributes that differ from the markup, which it leaves as they are.
    expect(errors.mock.calls.filter((args) => /hydrat|did not match|didn't match/i.test(String(args[0])))).toEqual([]);
    for (const [sel, el] of kept) expect(container.querySelector(sel), sel).toBe(el);
    const hydrated = await settled(container);
    if (background) expect(container.querySelector(background)).not.toBeNull();

    // The same as the page rendering itself with that storage.
    act(() => roots.pop()!.unmount());
    container.remove();
    startWith(settings, mirrors);
    const itself = render(page());
    expect(await settled(itself.container)).toBe(hydrated);
  });
});
