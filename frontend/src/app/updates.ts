// The update check: at start and every 6 hours. An offer is only taken after the user
// agrees; then it is installed, the edits are written, and the application relaunches.
// An install that fails (a program the system's package manager installed, a folder the
// user cannot write to) is told to the user, who agreed to it, and the application goes
// on as it was: no flush, no relaunch.
import { FLUSH_LIMIT_MS } from './lifecycle';

export const UPDATE_INTERVAL_MS = 21_600_000;

export interface UpdateDeps {
  check: () => Promise<{ version: string; downloadAndInstall: () => Promise<void> } | null>;
  ask: (
    text: string,
    options: { title: string; kind: 'info'; okLabel: string; cancelLabel: string },
  ) => Promise<boolean>;
  tell: (
    text: string,
    options: { title: string; kind: 'error'; okLabel: string },
  ) => Promise<void>;
  flush: (timeoutMs: number) => Promise<void>;
  relaunch: () => Promise<void>;
}

export async function checkForUpdates(deps: UpdateDeps): Promise<void> {
  const update = await deps.check();
  if (!update) return;
  const agreed = await deps.ask(`Update to ${update.version}?`, {
    title: 'Update Available',
    kind: 'info',
    okLabel: 'Update',
    cancelLabel: 'Cancel',
  });
  if (!agreed) return;
  try {
    await update.downloadAndInstall();
  } catch (err) {
    const reason = err instanceof Error ? err.message : String(err);
    await deps
      .tell(`The update could not be installed: ${reason}`, {
        title: 'Update Failed',
        kind: 'error',
        okLabel: 'OK',
      })
      .catch(() => {});
    throw err;
  }
  await deps.flush(FLUSH_LIMIT_MS);
  await deps.relaunch();
}

/**
 * Checks now (unless `checkNow` is false: the page's one start-up check already ran) and
 * then every 6 hours; answers the function that stops the interval.
 */
export function scheduleUpdateChecks(deps: UpdateDeps, checkNow = true): () => void {
  if (checkNow) {
    checkForUpdates(deps).catch((err: unknown) =>
      console.error('[updater] startup check failed:', err),
    );
  }
  const timer = setInterval(() => {
    checkForUpdates(deps).catch((err: unknown) =>
      console.error('[updater] periodic check failed:', err),
    );
  }, UPDATE_INTERVAL_MS);
  return () => clearInterval(timer);
}
