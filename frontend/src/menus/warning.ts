// The page's one in-page confirmation: a request waits here until the user clicks one of
// its options in the `WarningModal`, and `showWarning`'s promise answers with that
// option's `bool`.

export interface WarningOption {
  label: string;
  /** The answer this option stands for. */
  bool: boolean;
  /** Background of the option (a CSS colour). */
  color?: string;
}

export interface WarningRequest {
  /** The modal's heading. */
  main_warning: string;
  /** The line below the heading. */
  sub_warning?: string;
  /** The buttons, in order. */
  options: readonly WarningOption[];
}

interface Pending {
  request: WarningRequest;
  resolve: (answer: boolean) => void;
}

let pending: Pending | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

export function subscribeWarning(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The request being asked, or null. */
export function currentWarning(): WarningRequest | null {
  return pending?.request ?? null;
}

/**
 * Shows the modal and answers with the `bool` of the option the user clicks. Only one
 * request is asked at a time: a request made while another is pending replaces it, and
 * the replaced one answers false, so that no caller is left waiting for ever.
 */
export function showWarning(request: WarningRequest): Promise<boolean> {
  const previous = pending;
  return new Promise<boolean>((resolve) => {
    pending = { request, resolve };
    previous?.resolve(false);
    notify();
  });
}

/** Answers the pending request with `answer` and hides the modal. */
export function answerWarning(answer: boolean): void {
  const current = pending;
  if (!current) return;
  current.resolve(answer);
  pending = null;
  notify();
}

/** Drops a pending request without answering it (tests). */
export function resetWarning(): void {
  pending = null;
  notify();
}
