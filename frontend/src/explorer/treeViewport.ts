// How much of the explorer's tree area shows: the scroll container's scroll position and
// height, and a count that moves whenever the rows inside change their layout (a folder
// opening above, a theme with other sizes, a list reordered above an open folder). The
// lists of rows read it to decide which rows to render; a change of it renders them
// again before the next paint.
import { createContext } from 'react';

export interface ViewportState {
  /** The scroll container, once mounted. */
  element: HTMLElement | null;
  scrollTop: number;
  /** The container's visible height; 0 while it is not laid out. */
  height: number;
  /** Moves whenever the rows' layout inside the container may have moved. */
  layout: number;
}

export interface TreeViewport {
  get(): ViewportState;
  subscribe(listener: () => void): () => void;
  /** Attaches the scroll container (null detaches it). */
  attach(element: HTMLElement | null): void;
  /** The content whose size changes when rows move inside the container. */
  observeContent(element: HTMLElement | null): void;
  /**
   * The rows may have moved inside the container without any size changing (an open
   * folder reordered past another): the lists measure where they are again in the next
   * frame, once the change is laid out.
   */
  layoutMoved(): void;
}

const detached: ViewportState = { element: null, scrollTop: 0, height: 0, layout: 0 };

export function createTreeViewport(): TreeViewport {
  let state = detached;
  const listeners = new Set<() => void>();
  let removeScroll: (() => void) | null = null;
  let resize: ResizeObserver | null = null;
  let content: HTMLElement | null = null;
  let frame = 0;

  const publish = (next: ViewportState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const read = (moved: boolean) => {
    const el = state.element;
    if (!el) return;
    const scrollTop = el.scrollTop;
    const height = el.clientHeight;
    if (!moved && scrollTop === state.scrollTop && height === state.height) return;
    publish({ element: el, scrollTop, height, layout: state.layout + (moved ? 1 : 0) });
  };
  // Read in the next frame: rows rendered from inside a resize observer's callback would
  // change the sizes it observes within the same frame, and a change made now is laid out
  // only then.
  const readNextFrame = () => {
    if (frame !== 0 || !state.element) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      read(true);
    });
  };

  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    attach(element) {
      if (frame !== 0) cancelAnimationFrame(frame);
      frame = 0;
      removeScroll?.();
      removeScroll = null;
      resize?.disconnect();
      resize = null;
      if (!element) {
        publish(detached);
        return;
      }
      state = { element, scrollTop: element.scrollTop, height: element.clientHeight, layout: state.layout };
      const onScroll = () => read(false);
      element.addEventListener('scroll', onScroll, { passive: true });
      removeScroll = () => element.removeEventListener('scroll', onScroll);
      if (typeof ResizeObserver === 'function') {
        resize = new ResizeObserver(readNextFrame);
        resize.observe(element);
        if (content) resize.observe(content);
      }
      read(true);
    },
    observeContent(element) {
      if (content && resize) resize.unobserve(content);
      content = element;
      if (element && resize) resize.observe(element);
    },
    layoutMoved: readNextFrame,
  };
}

export const TreeViewportContext = createContext<TreeViewport | null>(null);
