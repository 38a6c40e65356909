import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloseRequestedEvent } from '../platform/window';
import { installCloseHandler, installExitListener, registerOnce } from './lifecycle';
import {
  initialPanels,
  lockPanels,
  releaseAfterMenu,
  requestExplorer,
  requestToolbar,
  toggleFocus,
  type PanelState,
} from '../store/panels';
import { checkForUpdates, scheduleUpdateChecks, UPDATE_INTERVAL_MS } from './updates';

describe('panels', () => {
  const at = (over: Partial<PanelState>): PanelState => ({ ...initialPanels, ...over });

  it.each([
    ['the hover zone shows the explorer', at({}), true, 0, true, true],
    ['the hover zone cannot hide it while the folder dialog holds priority 2', at({ explorerShown: true, explorerPriority: 2 }), false, 0, false, true],
    ['a higher priority wins', at({ explorerPriority: 0 }), true, 2, true, true],
    ['a locked explorer refuses', at({ explorerLocked: true }), true, 5, false, false],
  ])('%s', (_name, state, show, priority, accepted, shownAfter) => {
    const d = requestExplorer(state, show, priority);
    expect(d.accepted).toBe(accepted);
    expect(d.state.explorerShown).toBe(shownAfter);
  });

  it('focus mode freezes both panels as they stand and leaving it frees both', () => {
    const focused = toggleFocus(at({ toolbarShown: false, explorerShown: false }));
    expect(requestExplorer(focused, true, 0).accepted).toBe(false);
    expect(requestToolbar(focused, true).accepted).toBe(false);
    // Closing a menu does not free a panel that is locked while hidden.
    expect(releaseAfterMenu(focused)).toEqual(focused);
    const free = toggleFocus(focused);
    expect(requestExplorer(free, true, 0).accepted).toBe(true);
    expect(requestToolbar(free, true).accepted).toBe(true);
  });

  it('closing a menu frees a shown panel that the menu locked', () => {
    const locked = lockPanels(at({ explorerShown: true }), { explorer: true, toolbar: true });
    const after = releaseAfterMenu(locked);
    expect(after.explorerLocked).toBe(false);
    expect(after.toolbarLocked).toBe(true);
  });
});

describe('close and exit', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  function closeRig(flush: (ms: number) => Promise<void>) {
    let handler!: (e: CloseRequestedEvent) => void | Promise<void>;
    const close = vi.fn(async () => {});
    installCloseHandler({
      onCloseRequested: async (h) => {
        handler = h;
        return () => {};
      },
      close,
      flush,
    });
    const request = async () => {
      const prevented = { value: false };
      const event = { preventDefault: () => (prevented.value = true) } as unknown as CloseRequestedEvent;
      const done = handler(event);
      return { prevented, done };
    };
    return { request, close };
  }

  it('the first close waits for the flush, a second one during it is let through', async () => {
    let finish!: () => void;
    const flush = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const rig = closeRig(flush);
    await Promise.resolve();
    const first = await rig.request();
    expect(first.prevented.value).toBe(true);
    expect(flush).toHaveBeenCalledWith(2000);
    const second = await rig.request();
    expect(second.prevented.value).toBe(false);
    expect(rig.close).not.toHaveBeenCalled();
    finish();
    await first.done;
    expect(rig.close).toHaveBeenCalledTimes(1);
  });

  it('a failing flush still closes the window', async () => {
    const rig = closeRig(() => Promise.reject(new Error('disk full')));
    await Promise.resolve();
    const first = await rig.request();
    await first.done;
    expect(rig.close).toHaveBeenCalledTimes(1);
  });

  it('two exit requests lead to one flush and one exit_app', async () => {
    let fire!: () => void;
    const flush = vi.fn(async () => {});
    const exitApp = vi.fn(async () => null);
    installExitListener({
      listen: async (_e, h) => {
        fire = h;
        return () => {};
      },
      flush,
      exitApp,
    });
    await Promise.resolve();
    fire();
    fire();
    await vi.waitFor(() => expect(exitApp).toHaveBeenCalledTimes(1));
    expect(flush).toHaveBeenCalledTimes(1);
  });

  it('a registration that answers after removal is removed at once', async () => {
    let answer!: (fn: () => void) => void;
    const unlisten = vi.fn();
    const remove = registerOnce(() => new Promise((resolve) => (answer = resolve)));
    remove();
    answer(unlisten);
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
  });
});

describe('update check', () => {
  afterEach(() => vi.useRealTimers());

  it('asks, installs, flushes and relaunches in that order; no offer shows nothing', async () => {
    const order: string[] = [];
    const deps = {
      check: async () => ({ version: '2.1.0', downloadAndInstall: async () => void order.push('install') }),
      ask: async (text: string, o: { title: string }) => (order.push(`ask ${text} ${o.title}`), true),
      tell: async () => void order.push('tell'),
      flush: async (ms: number) => void order.push(`flush ${ms}`),
      relaunch: async () => void order.push('relaunch'),
    };
    await checkForUpdates(deps);
    expect(order).toEqual(['ask Update to 2.1.0? Update Available', 'install', 'flush 2000', 'relaunch']);
    order.length = 0;
    await checkForUpdates({ ...deps, check: async () => null });
    expect(order).toEqual([]);
  });

  it('a failed install is told, then nothing is flushed or relaunched', async () => {
    const order: string[] = [];
    const refusal = "Penmoor was installed by the system's package manager; update it there";
    const deps = {
      check: async () => ({
        version: '2.1.0',
        downloadAndInstall: async () => {
          order.push('install');
          throw new Error(refusal);
        },
      }),
      ask: async () => true,
      tell: async (text: string, o: { title: string; kind: string }) =>
        void order.push(`tell ${o.kind} ${o.title}: ${text}`),
      flush: async () => void order.push('flush'),
      relaunch: async () => void order.push('relaunch'),
    };
    await expect(checkForUpdates(deps)).rejects.toThrow(refusal);
    expect(order).toEqual(['install', `tell error Update Failed: The update could not be installed: ${refusal}`]);
  });

  it('checks at start and every 6 hours, logging failures with their tag', async () => {
    vi.useFakeTimers();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const check = vi.fn(() => Promise.reject(new Error('offline')));
    const stop = scheduleUpdateChecks({ check, ask: async () => false, tell: async () => {}, flush: async () => {}, relaunch: async () => {} });
    await vi.advanceTimersByTimeAsync(UPDATE_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(2);
    expect(log.mock.calls.map((c) => c[0])).toEqual([
      '[updater] startup check failed:',
      '[updater] periodic check failed:',
    ]);
    stop();
    await vi.advanceTimersByTimeAsync(UPDATE_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(2);
  });
});
