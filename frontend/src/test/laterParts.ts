// Test setup: the parts of the page that arrive after its first frame (`parts/laterParts`)
// are loaded before a file's tests run, so components render as they do a moment after
// the page started. A file that tests the loading order itself calls
// `keepLaterPartsUnloaded()` from `vi.hoisted`, which runs before this setup's hook.
import { beforeAll } from 'vitest';
import { loadLaterParts } from '../parts/laterParts';

const flag = '__penmoorLaterPartsUnloaded';

export function keepLaterPartsUnloaded(): void {
  (globalThis as Record<string, unknown>)[flag] = true;
}

export interface Gate {
  open: () => void;
  /** Settles once `open` has been called: a mocked part's module awaits it. */
  opened: Promise<void>;
}

/** A gate for a part's module: `vi.mock(PART, async (real) => { await gate.opened; return real(); })`. */
export function partGate(): Gate {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

beforeAll(async () => {
  if ((globalThis as Record<string, unknown>)[flag] !== true) await loadLaterParts();
});
