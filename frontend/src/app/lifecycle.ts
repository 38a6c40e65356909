// The page's part in closing the window and exiting the application: pending edits are
// written first, for at most the given time, and a failure never keeps the window open.
import type { CloseRequestedEvent, UnlistenFn } from '../api/shell';

export const EXIT_REQUESTED_EVENT = 'app://exit-requested';
export const FLUSH_LIMIT_MS = 2000;

export interface CloseDeps {
  onCloseRequested: (
    handler: (event: CloseRequestedEvent) => void | Promise<void>,
  ) => Promise<UnlistenFn>;
  close: () => Promise<void>;
  flush: (timeoutMs: number) => Promise<void>;
}

/**
 * The first close request is held back while the edits are written, then the window is
 * closed; every later request (the flush's own close included) is let through.
 */
export function installCloseHandler(deps: CloseDeps): () => void {
  let held = false;
  return registerOnce(() =>
    deps.onCloseRequested(async (event) => {
      if (held) return;
      held = true;
      event.preventDefault();
      try {
        await deps.flush(FLUSH_LIMIT_MS);
      } catch (err) {
        console.error('[app] flush on close failed:', err);
      }
      await deps.close();
    }),
  );
}

export interface ExitDeps {
  listen: (event: string, handler: () => void) => Promise<UnlistenFn>;
  flush: (timeoutMs: number) => Promise<void>;
  exitApp: () => Promise<unknown>;
}

/** One flush and one `exit_app` for any number of exit requests. */
export function installExitListener(deps: ExitDeps): () => void {
  let handled = false;
  return registerOnce(() =>
    deps.listen(EXIT_REQUESTED_EVENT, () => {
      if (handled) return;
      handled = true;
      void (async () => {
        try {
          await deps.flush(FLUSH_LIMIT_MS);
        } catch (err) {
          console.error('[app] flush on exit failed:', err);
        }
        await deps.exitApp().catch((err: unknown) => console.error('[app] exit_app failed:', err));
      })();
    }),
  );
}

/**
 * Registers through an asynchronous call and answers a function that removes the
 * registration, also when it is called before the registration has answered.
 */
export function registerOnce(register: () => Promise<UnlistenFn>): () => void {
  let removed = false;
  let unlisten: UnlistenFn | undefined;
  register().then(
    (fn) => {
      if (removed) fn();
      else unlisten = fn;
    },
    (err: unknown) => console.error('[app] registration failed:', err),
  );
  return () => {
    removed = true;
    unlisten?.();
    unlisten = undefined;
  };
}
