// A part of the page that arrives after the first frame: a module loaded by a dynamic
// `import()` (its own chunk of the build), kept in a store once it is there so that the
// components that show it render it from then on, and asked for again when a load failed.
import { useSyncExternalStore } from 'react';
import { createStore, type Store } from '../store/createStore';

export interface LazyPart<T> {
  /** The module once it has arrived; null before. */
  readonly loaded: Store<T | null>;
  /**
   * Loads the module, once: every call answers the same promise until it settles. A
   * failed load is logged and rejects; the next call tries again.
   */
  load(): Promise<T>;
}

export function lazyPart<T>(name: string, importer: () => Promise<T>): LazyPart<T> {
  const loaded = createStore<T | null>(null);
  let pending: Promise<T> | null = null;
  return {
    loaded,
    load() {
      const arrived = loaded.get();
      if (arrived !== null) return Promise.resolve(arrived);
      pending ??= importer().then(
        (module) => {
          pending = null;
          loaded.set(module);
          return module;
        },
        (err: unknown) => {
          pending = null;
          console.error(`[app] the ${name} failed to load:`, err);
          throw err;
        },
      );
      return pending;
    },
  };
}

const notInFirstFrame = () => null;

/**
 * The part's module once it has arrived (null before); renders again when it arrives. The
 * first frame's markup, built before any part could arrive, holds none of them.
 */
export function useLazyPart<T>(part: LazyPart<T>): T | null {
  return useSyncExternalStore(part.loaded.subscribe, part.loaded.get, notInFirstFrame);
}
