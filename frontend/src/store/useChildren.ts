import { useCallback, useSyncExternalStore } from 'react';
import { childrenOf, subscribeTree } from './treeStore';

/** The children of `parent`, re-rendering only when a change gives that parent a new list. */
export function useChildren(parent: string | null | undefined) {
  const snapshot = useCallback(() => childrenOf(parent), [parent]);
  return useSyncExternalStore(subscribeTree, snapshot, snapshot);
}
