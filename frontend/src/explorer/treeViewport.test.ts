import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTreeViewport } from './treeViewport';

function area(scrollTop = 0, height = 300): HTMLElement {
  const el = document.createElement('div');
  el.scrollTop = scrollTop;
  vi.spyOn(el, 'clientHeight', 'get').mockReturnValue(height);
  return el;
}

describe('tree viewport', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function attached() {
    const viewport = createTreeViewport();
    const el = area();
    viewport.attach(el);
    const seen: number[] = [];
    viewport.subscribe(() => seen.push(viewport.get().layout));
    return { viewport, el, seen };
  }

  it('a layout move is read once, in the next frame, however often it is told', () => {
    const { viewport, seen } = attached();
    const before = viewport.get().layout;
    viewport.layoutMoved();
    viewport.layoutMoved();
    expect(seen).toEqual([]);
    vi.advanceTimersToNextFrame();
    expect(seen).toEqual([before + 1]);
    vi.advanceTimersToNextFrame();
    expect(seen).toEqual([before + 1]);
  });

  it('a scroll is read at once and only when the position changed; it moves no layout', () => {
    const { viewport, el, seen } = attached();
    const before = viewport.get().layout;
    el.dispatchEvent(new Event('scroll'));
    expect(seen).toEqual([]);
    el.scrollTop = 120;
    el.dispatchEvent(new Event('scroll'));
    expect(seen).toEqual([before]);
    expect(viewport.get().scrollTop).toBe(120);
  });

  it('tells nobody of a layout move while detached, nor after a move it was detached before', () => {
    const viewport = createTreeViewport();
    const listener = vi.fn();
    viewport.subscribe(listener);
    viewport.layoutMoved();
    vi.advanceTimersToNextFrame();
    expect(listener).not.toHaveBeenCalled();

    viewport.attach(area());
    listener.mockClear();
    viewport.layoutMoved();
    viewport.attach(null);
    listener.mockClear();
    vi.advanceTimersToNextFrame();
    expect(listener).not.toHaveBeenCalled();
  });
});
