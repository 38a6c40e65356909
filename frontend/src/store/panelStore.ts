// Which side panels show, as the page's one store of them. Every action reads and writes
// the latest state, so two requests within one event see each other. The decisions are
// the plain functions of `panels.ts`.
import {
  forceExplorer,
  initialPanels,
  lockPanels,
  releaseAfterMenu as releasedAfterMenu,
  requestExplorer,
  requestToolbar,
  toggleFocus,
  type PanelState,
} from './panels';
import { createStore, useStore } from './createStore';

export const panelStore = createStore<PanelState>(initialPanels);

/** Shows or hides the explorer at `priority`; answers whether the request was taken. */
export function changeExplorer(show: boolean, priority: number): boolean {
  const decision = requestExplorer(panelStore.get(), show, priority);
  if (decision.accepted) panelStore.set(decision.state);
  return decision.accepted;
}

/** Shows the explorer at priority 0 whatever priority was set last (a closed folder dialog). */
export function releaseExplorer(): void {
  panelStore.set(forceExplorer(panelStore.get(), true, 0));
}

export async function changeToolbar(show: boolean): Promise<boolean> {
  const decision = requestToolbar(panelStore.get(), show);
  if (decision.accepted) panelStore.set(decision.state);
  return decision.accepted;
}

export function toggleFocusMode(): void {
  panelStore.set(toggleFocus(panelStore.get()));
}

export function setExplorerLocked(locked: boolean): void {
  panelStore.set(lockPanels(panelStore.get(), { explorer: locked }));
}

export function setToolbarLocked(locked: boolean): void {
  panelStore.set(lockPanels(panelStore.get(), { toolbar: locked }));
}

/** A context menu closed: frees each panel that is shown. */
export function releaseAfterMenu(): void {
  panelStore.set(releasedAfterMenu(panelStore.get()));
}

export function usePanels<T>(select: (state: PanelState) => T): T {
  return useStore(panelStore, select);
}
