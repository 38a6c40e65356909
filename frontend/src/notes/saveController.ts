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
// controller, under the old one after a failure. Gates may overlap (a folder rename while
// a retitle waits for its answer); only the first one writes before its command, and the
// text stays held until the last one ends, so nothing is written under a path that a
// command still in flight may be changing.
//
// Failed saves: a note whose save failed keeps that text, per note, until a save of it
// succeeds. It is written again at the next save, switch, flush or `retryUnsaved`, unless
// a newer text of the same note has been queued meanwhile, and follows the note's moves.
import { isWithin, rebasePath } from '../rules/paths';

export type SaveFn = (path: string, html: string) => Promise<unknown>;

/**
 * A note's text as the editor reports it: the HTML, or a function that serialises the
 * document as it was at the change. Serialising a long note on every keystroke would make
 * typing wait; the function is called only when the text is queued.
 */
export type NoteText = string | (() => string);

/** A note whose newest text could not be written, and the error of its last attempt. */
export interface UnsavedNote {
  path: string;
  error: unknown;
}

export interface SaveControllerOptions {
  save: SaveFn;
  delayMs?: number;
  /** Told the whole list of unsaved notes whenever it changes. */
  onUnsavedChange?: (notes: UnsavedNote[]) => void;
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
  /** A mark of the moves recorded so far, for `followMoves`. */
  moveMark(): number;
  /** `path` carried through every move recorded after `mark`. */
  followMoves(path: string, mark: number): string;
  /**
   * Drops the pending text and the open note's unsaved text (a restored version replaces
   * what was typed meanwhile).
   */
  dropPending(): void;
  /** Drops the unsaved texts of `path` and of the notes below it (they went to the trash). */
  forgetUnsaved(path: string): void;
  /** Writes the unsaved texts again, once the gates are open. */
  retryUnsaved(): Promise<void>;
  /** The text of `path` that is not on disk yet, if its last save failed. */
  unsavedText(path: string): string | null;
  activePath(): string | null;
  hasPending(): boolean;
}

interface Waiter {
  resolve: () => void;
}

const MOVE_LOG_LIMIT = 64;

interface Unsaved {
  html: string;
  error: unknown;
  /** The number of the failed save. */
  seq: number;
}

export function createSaveController({
  save,
  delayMs = 400,
  onUnsavedChange,
}: SaveControllerOptions): SaveController {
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
  // Saves are numbered as they are queued; per note, the number of the newest one queued.
  let saveSeq = 0;
  const lastQueued = new Map<string, number>();
  const unsaved = new Map<string, Unsaved>();
  let retriesInFlight = 0;

  function unsavedChanged(): void {
    onUnsavedChange?.([...unsaved].map(([path, u]) => ({ path, error: u.error })));
  }

  // Where a save queued under `path` before the moves after `mark` lands now.
  function followMovesSince(path: string, mark: number): string {
    let out = path;
    for (const m of moves) if (m.seq > mark) out = rebasePath(out, m.from, m.to);
    return out;
  }

  function queueSave(path: string, html: string, retry: boolean): void {
    const seq = ++saveSeq;
    const mark = moveSeq;
    lastQueued.set(path, seq);
    if (retry) retriesInFlight += 1;
    chain = chain
      .then(() => save(path, html))
      .then(
        () => {
          const now = followMovesSince(path, mark);
          const failed = unsaved.get(now);
          if (failed && failed.seq < seq) {
            unsaved.delete(now);
            unsavedChanged();
          }
        },
        (err: unknown) => {
          console.error('[saveController] save failed for', path, err);
          const now = followMovesSince(path, mark);
          // Kept unless a newer text of the note is queued: that save decides.
          if (lastQueued.get(now) !== seq) return;
          unsaved.set(now, { html, error: err, seq });
          unsavedChanged();
        },
      )
      .finally(() => {
        if (retry) retriesInFlight -= 1;
      });
  }

  // Queues the unsaved texts that nothing newer has replaced. Not while a gate is open:
  // the command in flight may be changing their paths.
  function queueRetries(): void {
    if (holds > 0) return;
    for (const [path, u] of unsaved) {
      if (lastQueued.get(path) !== u.seq) continue;
      if (path === active && pending !== null) continue;
      queueSave(path, u.html, true);
    }
  }

  function stopTimer(): void {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  }

  function queuePending(withRetries = true): void {
    stopTimer();
    if (pending !== null && active !== null) {
      const html = typeof pending === 'function' ? pending() : pending;
      pending = null;
      queueSave(active, html, false);
    }
    if (withRetries) queueRetries();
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
    return path === null ? null : followMovesSince(path, sinceSeq);
  }

  function rebaseKeys<V>(map: Map<string, V>, from: string, to: string): void {
    for (const [path, value] of [...map]) {
      const moved = rebasePath(path, from, to);
      if (moved === path) continue;
      map.delete(path);
      map.set(moved, value);
    }
  }

  function serialize<T>(step: () => Promise<T>): Promise<T> {
    const run = switching.then(step, step);
    switching = run.catch(() => undefined);
    return run;
  }

  const controller: SaveController = {
    setActiveNote(path, options = {}) {
      if (options.carryPending) {
        // Inside a gate this is the retarget: the held text goes under the new path now,
        // or when the last gate ends if another command is still changing paths.
        stopTimer();
        active = path;
        if (holds <= 1) queuePending();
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
          // new note's text right after this resolves, with no wait in between. The retries
          // went out before the wait.
          queuePending(false);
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
        // With another gate open, its own flush ran and the text since is held; writing
        // it now would use a path that gate's command may be changing.
        if (options.flush && holds === 1) queuePending();
        // A retry of another note may be writing under the path this command changes.
        if ((options.flush && holds === 1) || retriesInFlight > 0) await chainIdle();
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
      rebaseKeys(lastQueued, from, to);
      const before = [...unsaved.keys()].join('\n');
      rebaseKeys(unsaved, from, to);
      if ([...unsaved.keys()].join('\n') !== before) unsavedChanged();
    },

    moveMark: () => moveSeq,
    followMoves: followMovesSince,

    dropPending() {
      stopTimer();
      pending = null;
      if (active !== null && unsaved.delete(active)) unsavedChanged();
    },

    forgetUnsaved(path) {
      let changed = false;
      for (const key of [...unsaved.keys()]) {
        if (isWithin(key, path)) changed = unsaved.delete(key) || changed;
      }
      if (changed) unsavedChanged();
    },

    async retryUnsaved() {
      while (holds > 0) await gatesIdle();
      queueRetries();
      await chainIdle();
    },

    unsavedText: (path) => unsaved.get(path)?.html ?? null,

    activePath: () => active,
    hasPending: () => pending !== null,
  };
  return controller;
}
