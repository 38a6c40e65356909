// Page side of the native shell's bridge. The shell defines `window.__PENMOOR__` in a
// user script that runs before any page script; everything else in the page reaches the
// back end and the shell's events through the two functions below.

export type UnlistenFn = () => void;

export interface PenmoorBridge {
  /** Resolves with the command's JSON result; rejects with an Error carrying the error text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for an application event; the returned function removes it. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /**
   * Calls a command asking for its answer in another form: resolves with that form and
   * the addresses of the answer's pieces, to be fetched once each and joined in order, or
   * with `{form: 'json', value}` where the command has no such form. Absent from shells
   * that have no other form.
   */
  invokeIn?(
    form: string,
    cmd: string,
    args?: Record<string, unknown>,
  ): Promise<{ form: string; pieces?: string[]; value?: unknown }>;
}

declare global {
  interface Window {
    __PENMOOR__?: PenmoorBridge;
  }
}

export const BRIDGE_MISSING =
  'Penmoor shell bridge is not available (window.__PENMOOR__ is not defined); ' +
  'the page must run inside the Penmoor application window';

// Looked up per call rather than at import so that a page opened in a plain browser
// still loads and reports the problem where it is met.
export function bridge(): PenmoorBridge {
  const b = typeof window === 'undefined' ? undefined : window.__PENMOOR__;
  if (!b) throw new Error(BRIDGE_MISSING);
  return b;
}

// Callers log and show `error.message`, so a rejection is always an Error whose message is
// the back end's text, whatever the bridge handed over.
export function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === 'string' ? reason : String(reason));
}

/** Calls a back-end command by name. Never throws synchronously. */
export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args)) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

/**
 * Listens to an application event. Resolves with the function that stops delivery;
 * after it has been called the handler is never called again, even for an event the
 * bridge had already dispatched.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  let active = true;
  let remove: () => void;
  try {
    remove = bridge().listen(event, (payload) => {
      if (active) handler(payload as T);
    });
  } catch (reason) {
    throw asError(reason);
  }
  return () => {
    if (!active) return;
    active = false;
    remove();
  };
}
