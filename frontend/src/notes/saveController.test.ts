import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSaveController, type SaveController } from './saveController';

// A save call that the test settles by hand, so interleavings can be scripted exactly.
interface SaveCall {
  path: string;
  html: string;
  settled: boolean;
  resolve: () => void;
  reject: (err: Error) => void;
}

interface Op {
  resolve: (newPath: string) => void;
  reject: (err: Error) => void;
}

type Step =
  | { open: string | null }
  | { type: string }
  | { tick: number }
  | { switchTo: string | null; carry?: boolean; discard?: boolean }
  | { hold: string; path: string; flush?: boolean }
  | { opDone: string; newPath: string }
  | { opFails: string }
  | { saveDone: number }
  | { saveFails: number }
  | { flush: number | null }
  | { autoSave: boolean }
  | { savedSoFar: [string, string][] };

interface Case {
  name: string;
  steps: Step[];
  saves: [string, string][];
  active?: string | null;
  /** The notes reported unsaved at the end. */
  unsaved?: string[];
}

// The App side of a path change: after the command answers, the open note follows it.
function runCase(c: Case) {
  const calls: SaveCall[] = [];
  let auto = true;
  let unsaved: string[] = [];
  const controller: SaveController = createSaveController({
    onUnsavedChange: (notes) => (unsaved = notes.map((n) => n.path)),
    save: (path, html) =>
      new Promise<void>((resolve, reject) => {
        const call: SaveCall = {
          path,
          html,
          settled: false,
          resolve: () => {
            call.settled = true;
            resolve();
          },
          reject: (err) => {
            call.settled = true;
            reject(err);
          },
        };
        calls.push(call);
        if (auto) call.resolve();
      }),
  });
  const ops = new Map<string, Op>();
  return {
    calls,
    controller,
    unsaved: () => unsaved,
    async run() {
      for (const step of c.steps) {
        if ('open' in step) {
          await controller.setActiveNote(step.open);
        } else if ('type' in step) {
          controller.requestSave(step.type);
        } else if ('tick' in step) {
          await vi.advanceTimersByTimeAsync(step.tick);
        } else if ('switchTo' in step) {
          void controller.setActiveNote(step.switchTo, {
            carryPending: step.carry,
            discardPending: step.discard,
          });
        } else if ('hold' in step) {
          const source = step.path;
          void controller
            .holdSaves({ flush: step.flush ?? true }, async () => {
              const newPath = await new Promise<string>((resolve, reject) =>
                ops.set(step.hold, { resolve, reject }),
              );
              controller.recordMove(source, newPath);
              const open = controller.activePath();
              if (open !== null && (open === source || open.startsWith(source + '/'))) {
                await controller.setActiveNote(newPath + open.slice(source.length), {
                  carryPending: true,
                });
              }
              return newPath;
            })
            .catch(() => undefined);
        } else if ('opDone' in step) {
          ops.get(step.opDone)!.resolve(step.newPath);
        } else if ('opFails' in step) {
          ops.get(step.opFails)!.reject(new Error('refused'));
        } else if ('saveDone' in step) {
          calls[step.saveDone]!.resolve();
        } else if ('saveFails' in step) {
          calls[step.saveFails]!.reject(new Error('disk full'));
        } else if ('flush' in step) {
          void controller.flush(step.flush === null ? {} : { timeoutMs: step.flush });
        } else if ('autoSave' in step) {
          auto = step.autoSave;
        } else if ('savedSoFar' in step) {
          expect(calls.map((x) => [x.path, x.html])).toEqual(step.savedSoFar);
        }
        await vi.advanceTimersByTimeAsync(0);
      }
      await vi.advanceTimersByTimeAsync(5000);
    },
  };
}

describe('saveController', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const cases: Case[] = [
    {
      name: 'writes the newest text once, 400 ms after the last change',
      steps: [
        { open: 'A' },
        { type: 'a' },
        { tick: 300 },
        { type: 'ab' },
        { tick: 399 },
        { savedSoFar: [] },
        { tick: 1 },
        { savedSoFar: [['A', 'ab']] },
      ],
      saves: [['A', 'ab']],
    },
    {
      name: 'ignores changes while no note is open',
      steps: [{ type: 'x' }, { tick: 1000 }],
      saves: [],
    },
    {
      name: 'a switch within 400 ms writes the text under the first note first',
      steps: [{ open: 'A' }, { type: 'a1' }, { tick: 100 }, { switchTo: 'B' }, { type: 'b1' }],
      saves: [
        ['A', 'a1'],
        ['B', 'b1'],
      ],
      active: 'B',
    },
    {
      name: 'text typed while a switch waits on a slow save stays with the old note',
      steps: [
        { open: 'A' },
        { autoSave: false },
        { type: 'a1' },
        { tick: 400 },
        { switchTo: 'B' },
        { tick: 50 },
        { type: 'a12' },
        { tick: 100 },
        { autoSave: true },
        { saveDone: 0 },
      ],
      saves: [
        ['A', 'a1'],
        ['A', 'a12'],
      ],
      active: 'B',
    },
    {
      name: 'a retitle answered late: held text follows the new path, nothing under the old one',
      steps: [
        { open: 'A' },
        { type: 'a1' },
        { hold: 'r', path: 'A' },
        { type: 'a12' },
        { tick: 900 },
        { opDone: 'r', newPath: 'A2' },
      ],
      saves: [
        ['A', 'a1'],
        ['A2', 'a12'],
      ],
      active: 'A2',
    },
    {
      name: 'a refused path change writes the held text under the old path',
      steps: [
        { open: 'A' },
        { hold: 'r', path: 'A' },
        { type: 'a1' },
        { tick: 900 },
        { opFails: 'r' },
      ],
      saves: [['A', 'a1']],
      active: 'A',
    },
    {
      name: 'a folder move carries the open note inside it',
      steps: [
        { open: 'F/n' },
        { type: 'x' },
        { hold: 'm', path: 'F' },
        { type: 'xy' },
        { tick: 500 },
        { opDone: 'm', newPath: 'G/F' },
      ],
      saves: [
        ['F/n', 'x'],
        ['G/F/n', 'xy'],
      ],
      active: 'G/F/n',
    },
    {
      name: 'a switch asked for during a move waits for it and follows it',
      steps: [
        { open: 'A' },
        { type: 'a1' },
        { hold: 'm', path: 'F' },
        { switchTo: 'F/n' },
        { tick: 500 },
        { opDone: 'm', newPath: 'G/F' },
        { type: 'n1' },
      ],
      saves: [
        ['A', 'a1'],
        ['G/F/n', 'n1'],
      ],
      active: 'G/F/n',
    },
    {
      name: 'a flush during a gate waits for the gate instead of writing under the old path',
      steps: [
        { open: 'A' },
        { hold: 'r', path: 'A' },
        { type: 'a1' },
        { flush: null },
        { tick: 100 },
        { opDone: 'r', newPath: 'A2' },
      ],
      saves: [['A2', 'a1']],
    },
    {
      name: 'clearing the editor inside a deletion gate drops the text and does not wait for itself',
      steps: [
        { open: 'A' },
        { type: 'a1' },
        { hold: 'd', path: 'X', flush: false },
        { switchTo: null, discard: true },
        { type: 'late' },
        { tick: 500 },
        { opDone: 'd', newPath: 'X' },
      ],
      saves: [],
      active: null,
    },
    {
      name: 'a failed save becomes pending again and the next flush writes it',
      steps: [
        { open: 'A' },
        { autoSave: false },
        { type: 'a1' },
        { tick: 400 },
        { saveFails: 0 },
        { tick: 2000 },
        { autoSave: true },
        { flush: null },
      ],
      saves: [
        ['A', 'a1'],
        ['A', 'a1'],
      ],
    },
    {
      name: 'a failed save does not replace newer text',
      steps: [
        { open: 'A' },
        { autoSave: false },
        { type: 'a1' },
        { tick: 400 },
        { type: 'a12' },
        { saveFails: 0 },
        { autoSave: true },
        { tick: 400 },
      ],
      saves: [
        ['A', 'a1'],
        ['A', 'a12'],
      ],
    },
    {
      name: 'a save that fails again at a switch is kept and written by the next save',
      steps: [
        { open: 'A' },
        { autoSave: false },
        { type: 'a1' },
        { tick: 400 },
        { saveFails: 0 },
        { switchTo: 'B' },
        { saveFails: 1 },
        { autoSave: true },
        { type: 'b1' },
        { tick: 400 },
      ],
      saves: [
        ['A', 'a1'],
        ['A', 'a1'],
        ['B', 'b1'],
        ['A', 'a1'],
      ],
      active: 'B',
      unsaved: [],
    },
    {
      name: 'a note whose saves keep failing stays unsaved after the switch',
      steps: [
        { open: 'A' },
        { autoSave: false },
        { type: 'a1' },
        { tick: 400 },
        { saveFails: 0 },
        { switchTo: 'B' },
        { saveFails: 1 },
        { flush: null },
        { saveFails: 2 },
      ],
      saves: [
        ['A', 'a1'],
        ['A', 'a1'],
        ['A', 'a1'],
      ],
      active: 'B',
      unsaved: ['A'],
    },
    {
      name: 'a retry never overwrites a newer text of the same note queued meanwhile',
      steps: [
        { open: 'A' },
        { autoSave: false },
        { type: 'a1' },
        { tick: 400 },
        { type: 'a12' },
        { tick: 400 },
        { saveFails: 0 },
        { flush: null },
        { saveDone: 1 },
        { flush: null },
      ],
      saves: [
        ['A', 'a1'],
        ['A', 'a12'],
      ],
      unsaved: [],
    },
    {
      name: 'an unsaved note of a folder that moves is written under its new path',
      steps: [
        { open: 'F/n' },
        { autoSave: false },
        { type: 'x' },
        { tick: 400 },
        { saveFails: 0 },
        { switchTo: 'B' },
        { saveFails: 1 },
        { autoSave: true },
        { hold: 'm', path: 'F', flush: false },
        { opDone: 'm', newPath: 'G/F' },
      ],
      saves: [
        ['F/n', 'x'],
        ['F/n', 'x'],
        ['G/F/n', 'x'],
      ],
      unsaved: [],
    },
    {
      name: 'a second gate opened inside the first writes nothing until both have ended',
      steps: [
        { open: 'F/n' },
        { type: 'x' },
        { hold: 'r', path: 'X' },
        { type: 'xy' },
        { tick: 500 },
        { hold: 'm', path: 'F' },
        { opDone: 'm', newPath: 'G' },
        { savedSoFar: [['F/n', 'x']] },
        { opDone: 'r', newPath: 'X' },
      ],
      saves: [
        ['F/n', 'x'],
        ['G/n', 'xy'],
      ],
      active: 'G/n',
    },
    {
      name: 'carrying the pending text writes it under the new path',
      steps: [{ open: 'A' }, { type: 'a1' }, { switchTo: 'A2', carry: true }],
      saves: [['A2', 'a1']],
      active: 'A2',
    },
  ];

  it.each(cases)('$name', async (c) => {
    const h = runCase(c);
    await h.run();
    expect(h.calls.map((x) => [x.path, x.html])).toEqual(c.saves);
    if ('active' in c) expect(h.controller.activePath()).toBe(c.active);
    if (c.unsaved) expect(h.unsaved()).toEqual(c.unsaved);
  });

  it('names each unsaved note with its error until a save of it succeeds', async () => {
    const failing = new Set(['A', 'B']);
    const reports: { path: string; error: string }[][] = [];
    const controller = createSaveController({
      save: async (path) => {
        if (failing.has(path)) throw new Error(`Permission denied: ${path}`);
      },
      onUnsavedChange: (notes) =>
        reports.push(notes.map((n) => ({ path: n.path, error: (n.error as Error).message }))),
    });
    await controller.setActiveNote('A');
    controller.requestSave('a1');
    await controller.setActiveNote('B');
    controller.requestSave('b1');
    await controller.flush();
    expect(reports.at(-1)).toEqual([
      { path: 'A', error: 'Permission denied: A' },
      { path: 'B', error: 'Permission denied: B' },
    ]);
    expect(controller.unsavedText('A')).toBe('a1');
    failing.delete('A');
    await controller.retryUnsaved();
    expect(reports.at(-1)).toEqual([{ path: 'B', error: 'Permission denied: B' }]);
    expect(controller.unsavedText('A')).toBeNull();
    controller.forgetUnsaved('B');
    expect(reports.at(-1)).toEqual([]);
  });

  it('a flush capped at 2000 ms answers on time while the slow save goes on', async () => {
    let finish!: () => void;
    const save = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const controller = createSaveController({ save });
    await controller.setActiveNote('A');
    controller.requestSave('a1');
    let answered = false;
    void controller.flush({ timeoutMs: 2000 }).then(() => (answered = true));
    await vi.advanceTimersByTimeAsync(1999);
    expect(answered).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(answered).toBe(true);
    expect(save).toHaveBeenCalledWith('A', 'a1');
    finish();
  });

  it('a flush never fails, even when the save does', async () => {
    const controller = createSaveController({ save: () => Promise.reject(new Error('EIO')) });
    await controller.setActiveNote('A');
    controller.requestSave('a1');
    await expect(controller.flush()).resolves.toBeUndefined();
  });

  it('ignores the changes a load makes', async () => {
    const save = vi.fn(() => Promise.resolve());
    const controller = createSaveController({ save });
    await controller.setActiveNote('A');
    controller.beginLoad();
    controller.requestSave('loaded');
    controller.endLoad();
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).not.toHaveBeenCalled();
  });
});
