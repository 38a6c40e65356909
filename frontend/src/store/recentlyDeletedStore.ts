// Whether the Recently Deleted dialog is open.
import { createStore, useStore } from './createStore';

export const recentlyDeletedStore = createStore(false);

export function openRecentlyDeleted(): void {
  recentlyDeletedStore.set(true);
}

export function closeRecentlyDeleted(): void {
  recentlyDeletedStore.set(false);
}

const shown = (open: boolean) => open;

export function useRecentlyDeletedShown(): boolean {
  return useStore(recentlyDeletedStore, shown);
}
