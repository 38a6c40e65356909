// A stand-in for the shell's `window.__PENMOOR__`, as the native side defines it: commands
// answer through per-command handlers, events are delivered synchronously by `emit`.
import { vi } from 'vitest';
import type { PenmoorBridge } from '../platform/core';

type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  bridge: PenmoorBridge;
  invoke: ReturnType<typeof vi.fn<PenmoorBridge['invoke']>>;
  /** Answers `cmd` with the handler's value; a thrown value becomes the rejection. */
  on(cmd: string, handler: CommandHandler): void;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  calls(cmd: string): Record<string, unknown>[];
}

export function installFakeBridge(): FakeBridge {
  const commands = new Map<string, CommandHandler>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  const invoke = vi.fn<PenmoorBridge['invoke']>(async (cmd, args = {}) => {
    const handler = commands.get(cmd);
    if (!handler) throw new Error(`unknown command ${cmd}`);
    return handler(args);
  });

  const bridge: PenmoorBridge = {
    invoke,
    listen(event, handler) {
      // Wrapped so that registering the same function twice yields two registrations.
      const entry = (payload: unknown) => handler(payload);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
  };
  window.__PENMOOR__ = bridge;

  return {
    bridge,
    invoke,
    on(cmd, handler) {
      commands.set(cmd, handler);
    },
    emit(event, payload = null) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    calls(cmd) {
      return invoke.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a ?? {});
    },
  };
}

export function removeBridge(): void {
  delete window.__PENMOOR__;
}
