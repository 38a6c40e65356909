// Restoring a note's newest snapshot over it, after the user agrees.
import type { SnapshotEntry } from '../api/types';
import type { HoldOptions } from './saveController';
import { failureText } from '../store/saveProblems';

export const RESTORE_TITLE = 'Restore Previous Version';

export interface RestoreDeps {
  listSnapshots: (path: string) => Promise<SnapshotEntry[]>;
  restoreSnapshot: (path: string, tsMillis: number) => Promise<unknown>;
  /** Lists the note's folder again: the restore changed the note's row. */
  refreshFolder: (path: string) => Promise<void>;
  loadNote: (path: string) => Promise<string>;
  message: (text: string, options: { title: string }) => Promise<unknown>;
  ask: (text: string, options: { title: string; kind: 'warning' }) => Promise<boolean>;
  /** The open note's path, read when needed (it changes while a call waits). */
  currentPath: () => string | null;
  holdSaves: <T>(options: HoldOptions, run: () => Promise<T>) => Promise<T>;
  dropPending: () => void;
  /** Puts HTML into the editor without causing a save. */
  loadContent: (html: string) => void;
}

/** The note's name as the question shows it: the last segment, without ".penm". */
export function noteNameOf(path: string): string {
  const name = path.replace(/\\/g, '/').split('/').pop() ?? '';
  return name.endsWith('.penm') ? name.slice(0, -'.penm'.length) : name;
}

export type RestoreResult = 'failed' | 'none' | 'declined' | 'restored';

export async function onRestorePreviousVersion(
  path: string,
  deps: RestoreDeps,
): Promise<RestoreResult> {
  let entries: SnapshotEntry[];
  try {
    entries = await deps.listSnapshots(path);
  } catch (err) {
    console.error('[app] listSnapshots failed', err);
    // Not "no versions": they may well exist, only they could not be read.
    await deps.message(`Could not list the previous versions of this note: ${failureText(err)}`, {
      title: RESTORE_TITLE,
    });
    return 'failed';
  }
  const newest = entries[0];
  if (!newest) {
    await deps.message('No previous versions are available for this note yet.', {
      title: RESTORE_TITLE,
    });
    return 'none';
  }
  const when = new Date(newest.ts_millis).toLocaleString();
  const agreed = await deps.ask(
    `Restore "${noteNameOf(path)}" to its version from ${when}? The current version is kept as a snapshot.`,
    { title: RESTORE_TITLE, kind: 'warning' },
  );
  if (!agreed) return 'declined';

  // Saves of the open note are held from the flush to the load: a keystroke landing
  // after the restore would overwrite the version the user asked for.
  return deps.holdSaves({ flush: path === deps.currentPath() }, async () => {
    try {
      await deps.restoreSnapshot(path, newest.ts_millis);
    } catch (err) {
      console.error('[app] restoreSnapshot failed', err);
      await deps.message('Could not restore the previous version.', { title: RESTORE_TITLE });
      return 'failed' as const;
    }
    await deps.refreshFolder(path);
    if (path === deps.currentPath()) {
      const html = await deps.loadNote(path);
      // Only into the same note: another one may have been opened meanwhile.
      if (path === deps.currentPath()) {
        deps.dropPending();
        deps.loadContent(html);
      }
    }
    return 'restored' as const;
  });
}
