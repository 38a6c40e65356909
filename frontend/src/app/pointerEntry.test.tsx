import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { watchPointerEntry } from './pointerEntry';

afterEach(cleanup);

/** A hover zone with a button in it, each counting the pointer's enterings. */
function zone() {
  const entered: string[] = [];
  const view = render(
    <div id="zone" onMouseEnter={() => entered.push('zone')}>
      <button id="inner" type="button" onMouseEnter={() => entered.push('inner')} />
    </div>,
  );
  const el = (id: string) => view.container.querySelector(`#${id}`)!;
  return { entered, zone: el('zone'), inner: el('inner') };
}

/** The elements the window has under the pointer, outermost first (jsdom tracks none). */
function pointerOver(...elements: Element[]) {
  const all = document.querySelectorAll.bind(document);
  vi.spyOn(document, 'querySelectorAll').mockImplementation(((selector: string) =>
    selector === ':hover' ? elements : all(selector)) as typeof document.querySelectorAll);
}

describe('watchPointerEntry', () => {
  it('replays the pointer entering what it rests on, from the outermost element in', () => {
    const watch = watchPointerEntry();
    const { entered, zone: outer, inner } = zone();
    pointerOver(document.documentElement, document.body, outer, inner);
    watch.replay();
    expect(entered).toEqual(['zone', 'inner']);
  });

  it('replays nothing when the page met the pointer entering itself', () => {
    const watch = watchPointerEntry();
    const { entered, zone: outer } = zone();
    fireEvent.mouseOver(outer);
    pointerOver(document.documentElement, document.body, outer);
    watch.replay();
    expect(entered).toEqual(['zone']);
  });

  it('replays nothing while the pointer is outside the window, and replays once', () => {
    const watch = watchPointerEntry();
    const { entered, zone: outer } = zone();
    pointerOver();
    watch.replay();
    pointerOver(document.documentElement, document.body, outer);
    watch.replay();
    expect(entered).toEqual([]);

    const again = watchPointerEntry();
    again.replay();
    again.replay();
    expect(entered).toEqual(['zone']);
  });
});
