// Which side panels show. The explorer takes show/hide requests with a priority, the
// toolbar plain ones; both refuse every request while locked. Focus mode locks both as
// they stand, and leaving it frees both.

export interface PanelState {
  explorerShown: boolean;
  explorerPriority: number;
  explorerLocked: boolean;
  toolbarShown: boolean;
  toolbarLocked: boolean;
  focusMode: boolean;
}

export const initialPanels: PanelState = {
  explorerShown: false,
  explorerPriority: 0,
  explorerLocked: false,
  toolbarShown: false,
  toolbarLocked: false,
  focusMode: false,
};

export interface Decision {
  state: PanelState;
  accepted: boolean;
}

export function requestExplorer(state: PanelState, show: boolean, priority: number): Decision {
  if (state.explorerLocked || priority < state.explorerPriority) return { state, accepted: false };
  return { state: { ...state, explorerShown: show, explorerPriority: priority }, accepted: true };
}

/** Sets the explorer without measuring against the priority (a closed folder dialog). */
export function forceExplorer(state: PanelState, show: boolean, priority: number): PanelState {
  if (state.explorerLocked) return state;
  return { ...state, explorerShown: show, explorerPriority: priority };
}

export function requestToolbar(state: PanelState, show: boolean): Decision {
  if (state.toolbarLocked) return { state, accepted: false };
  return { state: { ...state, toolbarShown: show }, accepted: true };
}

export function toggleFocus(state: PanelState): PanelState {
  const focusMode = !state.focusMode;
  return { ...state, focusMode, explorerLocked: focusMode, toolbarLocked: focusMode };
}

/** A context menu may lock a panel while it is open. */
export function lockPanels(
  state: PanelState,
  locks: { explorer?: boolean; toolbar?: boolean },
): PanelState {
  return {
    ...state,
    explorerLocked: locks.explorer ?? state.explorerLocked,
    toolbarLocked: locks.toolbar ?? state.toolbarLocked,
  };
}

/** Closing a menu frees a panel only when it is shown; one locked while hidden stays so. */
export function releaseAfterMenu(state: PanelState): PanelState {
  return {
    ...state,
    explorerLocked: state.explorerShown ? false : state.explorerLocked,
    toolbarLocked: state.toolbarShown ? false : state.toolbarLocked,
  };
}
