// The page's one autosave controller. The editor reports every change; 400 ms after the
// last one the newest text is appended to a single ordered chain of saves, so an older
// text can never overwrite a newer one. Switching notes, closing, exiting and losing the
// focus flush it.
//
// Path gate: while a command that changes or removes the open note's path is in flight
// (retitle, folder rename, move, restore, delete), a save under the old path would
// re-create the note there, or be overwritten by the command's own rewrite. `holdSaves`
// runs such a command with the saves held: the text typed meanwhile stays pending, and
// is written when the gate ends — under the new path once the caller has retargeted the
// controller, under the old one after a failure.
import { rebasePath } from './paths';

export type SaveFn = (path: string, html: string) => Promise<unknown>;

/**
 * A note's text as the editor reports it: the HTML, or a function that serialises the
 * document as it was at the change. Serialising a long note on every keystroke would make
 * typing wait; the function is called only when the text is queued.
 */
export type NoteText = string | (() => string);

export interface SaveControllerOptions {
  save: SaveFn;
  delayMs?: number;
}

export interface SetActiveOptions {
  /** The pending text follows the new path (the note was renamed or moved). */
  carryPending?: boolean;
  /** The pending text is dropped (the note is going away). */
  discardPending?: boolean;
}

export interface FlushOptions {
  /** Answer after this many milliseconds even when the chain has not settled. */
  timeoutMs?: number;
}

export interface HoldOptions {
  /** Write the pending text and wait for the chain before `run` starts. */
  flush: boolean;
}

export interface SaveController {
  /**
   * Makes `path` the note that edits belong to. Without options the pending text is
   * written under the old path first. Resolves with the path made active: a switch that
   * had to wait for a move follows the move.
   */
  setActiveNote(path: string | null, options?: SetActiveOptions): Promise<string | null>;
  requestSave(text: NoteText): void;
  beginLoad(): void;
  endLoad(): void;
  /** Writes what is pending and waits for the chain; never fails. */
  flush(options?: FlushOptions): Promise<void>;
  /** Runs a path-changing command with the saves held (see the file comment). */
  holdSaves<T>(options: HoldOptions, run: () => Promise<T>): Promise<T>;
  /** Tells switches waiting for a gate that `from` is now at `to`. */
  recordMove(from: string, to: string): void;
  /** Drops the pending text (a restored version replaces what was typed meanwhile). */
  dropPending(): void;
  activePath(): string | null;
  hasPending(): boolean;
}

interface Waiter {
  resolve: () => void;
}

const MOVE_LOG_LIMIT = 64;

export function createSaveController({ save, delayMs = 400 }: SaveControllerOptions): SaveController {
  let active: string | null = null;
  let pending: NoteText | null = null;
  let loading = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();
  let holds = 0;
  let gateWaiters: Waiter[] = [];
  // Moves finished inside gates, numbered, so that a switch that waited for a gate can
  // follow a move of its target.
  let moveSeq = 0;
  const moves: { seq: number; from: string; to: string }[] = [];
  // Switches run one at a time, in the order they were asked for.
  let switching: Promise<unknown> = Promise.resolve();

  function stopTimer(): void {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  }

  function queuePending(): void {
    stopTimer();
    if (pending === null || active === null) return;
    const path = active;
    const html = typeof pending === 'function' ? pending() : pending;
    pending = null;
    chain = chain
      .then(() => save(path, html))
      .then(
        () => undefined,
        (err: unknown) => {
          console.error('[saveController] save failed for', path, err);
          // Not retried on its own, but not dropped either: the next change, flush or
          // switch writes it, unless something newer has replaced it.
          if (active === path && pending === null) pending = html;
        },
      );
  }

  async function chainIdle(): Promise<void> {
    let tail: Promise<void>;
    do {
      tail = chain;
      await tail;
    } while (tail !== chain);
  }

  function gatesIdle(): Promise<void> {
    if (holds === 0) return Promise.resolve();
    return new Promise((resolve) => gateWaiters.push({ resolve }));
  }

  function followMoves(path: string | null, sinceSeq: number): string | null {
    if (path === null) return null;
    let out = path;
    for (const m of moves) if (m.seq > sinceSeq) out = rebasePath(out, m.from, m.to);
    return out;
  }

  function serialize<T>(step: () => Promise<T>): Promise<T> {
    const run = switching.then(step, step);
    switching = run.catch(() => undefined);
    return run;
  }

  const controller: SaveController = {
    setActiveNote(path, options = {}) {
      if (options.carryPending) {
        // Inside a gate this is the retarget: the held text goes under the new path now.
        stopTimer();
        active = path;
        queuePending();
        return chainIdle().then(() => path);
      }
      if (options.discardPending) {
        // Not queued behind other switches: a deletion clears the editor from inside its
        // gate, where a queued switch would be waiting for that very gate.
        stopTimer();
        pending = null;
        return chainIdle().then(() => {
          stopTimer();
          active = path;
          pending = null;
          return path;
        });
      }
      const since = moveSeq;
      return serialize(async () => {
        for (;;) {
          // Nothing may be written under the old path while a gate is open.
          while (holds > 0) await gatesIdle();
          queuePending();
          await chainIdle();
          if (holds > 0) continue;
          // One synchronous step: what was typed while we waited still belongs to the old
          // note, so it is queued under the old path before the switch. Callers load the
          // new note's text right after this resolves, with no wait in between.
          queuePending();
          const target = followMoves(path, since);
          active = target;
          pending = null;
          return target;
        }
      });
    },

    requestSave(text) {
      if (loading || active === null) return;
      pending = text;
      stopTimer();
      timer = setTimeout(() => {
        timer = null;
        // Held while a gate is open; the gate's end writes it.
        if (holds > 0) return;
        queuePending();
      }, delayMs);
    },

    beginLoad() {
      loading = true;
    },

    endLoad() {
      loading = false;
    },

    async flush(options = {}) {
      const work = (async () => {
        while (holds > 0) await gatesIdle();
        queuePending();
        await chainIdle();
      })();
      if (options.timeoutMs === undefined) return work;
      let limit: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        work,
        new Promise<void>((resolve) => {
          limit = setTimeout(resolve, options.timeoutMs);
        }),
      ]);
      clearTimeout(limit);
    },

    async holdSaves(options, run) {
      holds += 1;
      try {
        if (options.flush) {
          queuePending();
          await chainIdle();
        }
        return await run();
      } finally {
        holds -= 1;
        if (holds === 0) {
          queuePending();
          const waiters = gateWaiters;
          gateWaiters = [];
          for (const w of waiters) w.resolve();
        }
      }
    },

    recordMove(from, to) {
      moves.push({ seq: ++moveSeq, from, to });
      if (moves.length > MOVE_LOG_LIMIT) moves.shift();
    },

    dropPending() {
      stopTimer();
      pending = null;
    },

    activePath: () => active,
    hasPending: () => pending !== null,
  };
  return controller;
}
