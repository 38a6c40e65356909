// A store of the page: one state record, replaced as a whole on every change and never
// changed in place, with listeners called after each replacement. Components read it
// through `useStore` with a selector, so a component renders again only when what it
// selects changes.
import { useCallback, useSyncExternalStore } from 'react';

export interface Store<S> {
  get(): S;
  /** Replaces the state; nothing happens (and nobody is called) when `next` is the same. */
  set(next: S): void;
  /** Replaces the state with what `change` makes of it. */
  update(change: (state: S) => S): void;
  subscribe(listener: () => void): () => void;
  /** Back to the initial state, keeping the listeners; for tests. */
  reset(): void;
}

export function createStore<S>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  const set = (next: S) => {
    if (Object.is(next, state)) return;
    state = next;
    // A copy: a listener may unsubscribe while it is called.
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => state,
    set,
    update: (change) => set(change(state)),
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    reset: () => set(initial),
  };
}

/**
 * What `select` takes from the store's state, kept up to date. `select` must answer the
 * same value for the same state (a field, or a comparison), or the component would render
 * on every change; it may change between renders.
 */
export function useStore<S, T>(store: Store<S>, select: (state: S) => T): T {
  const snapshot = useCallback(() => select(store.get()), [store, select]);
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}
