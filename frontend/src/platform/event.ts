// Application events. The shell delivers an event to the page only while the page holds a
// grant-checked registration of its name (`listen` of the event plugin); the bridge's own
// `listen` then hands each payload to the page's handlers.
import { listen as bridgeListen, type UnlistenFn } from './core';
import { pluginInvoke } from './plugin';

export type { UnlistenFn };

export interface EventMessage<T> {
  event: string;
  /** The shell's id of the registration that delivered it. */
  id: number;
  payload: T;
}

export type EventHandler<T> = (message: EventMessage<T>) => void;

/** A window label, or an object naming one. */
export type EventTarget = string | { label: string };

/**
 * Listens to an event. Resolves once the shell has accepted the registration; rejects
 * (and delivers nothing) when it refuses. The returned function stops delivery at once
 * and then removes the registration in the shell.
 */
export async function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
): Promise<UnlistenFn> {
  // The bridge handler goes first so that nothing sent between the shell's answer and our
  // registration is lost; what arrives before the answer waits, in order, for the grant.
  let id: number | null = null;
  const early: T[] = [];
  const stop = await bridgeListen<T>(event, (payload) => {
    if (id === null) early.push(payload);
    else handler({ event, id, payload });
  });
  try {
    id = await pluginInvoke<number>('event', 'listen', { event });
  } catch (err) {
    stop();
    throw err;
  }
  const eventId = id;
  let active = true;
  const unlisten: UnlistenFn = () => {
    if (!active) return;
    active = false;
    stop();
    pluginInvoke('event', 'unlisten', { event, eventId }).catch((err: unknown) =>
      console.error(`[event] unlisten of ${event} failed:`, err),
    );
  };
  for (const payload of early.splice(0)) {
    if (!active) break;
    handler({ event, id: eventId, payload });
  }
  return unlisten;
}

/** Sends an event to every listener of the page. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return pluginInvoke('event', 'emit', { event, payload });
}

/** Sends an event to the listeners of one window. */
export function emitTo(target: EventTarget, event: string, payload?: unknown): Promise<void> {
  return pluginInvoke('event', 'emit_to', { target, event, payload });
}
