// The back end's commands as the page calls them: one typed map of name → arguments and
// result, and one small wrapper per command. Wrappers hand the bridge's promise back as it
// is: it resolves with the command's result and rejects with an Error whose message is the
// back end's text. Nothing here catches, retries or transforms; the writes in flight are
// counted, for the exit.
import { invoke } from '../platform/core';
import type { NoteNode, SavedAgain, SnapshotEntry, TrashItem } from './types';

export interface CommandMap {
  save_file: { args: { path: string; content: string }; result: SavedAgain | null };
  set_order: { args: { order: string }; result: null };
  read_file: { args: { path: string }; result: string };
  read_tree: { args: { root: string }; result: NoteNode[] };
  read_directory: { args: { dir: string }; result: NoteNode[] };
  reconcile_tree: { args: { root: string }; result: null };
  reorder_children: {
    args: { parent: string; ordered_ids: number[]; orderedIds: number[] };
    result: null;
  };
  move_node: { args: { path: string; new_parent: string; newParent: string }; result: string };
  rename_folder: { args: { path: string; new_name: string; newName: string }; result: string };
  create_directory: { args: { path: string }; result: null };
  set_title: { args: { path: string; new_title: string; newTitle: string }; result: NoteNode };
  create_note: { args: { parent: string; title: string }; result: NoteNode };
  delete_file: { args: { path: string }; result: null };
  delete_folder: { args: { path: string }; result: null };
  list_trash: { args: Record<string, never>; result: TrashItem[] };
  restore_trash_item: { args: { id: string }; result: string };
  delete_trash_item: { args: { id: string }; result: null };
  purge_trash: { args: { all: boolean }; result: null };
  list_snapshots: { args: { path: string }; result: SnapshotEntry[] };
  restore_snapshot: { args: { path: string; ts_millis: number; tsMillis: number }; result: null };
  get_title: { args: { path: string }; result: string };
  get_parent: { args: { path: string }; result: string };
  set_accent: {
    args: { path: string; accent_color: string; accentColor: string };
    result: null;
  };
  get_base_dir_path: { args: Record<string, never>; result: string };
  exit_app: { args: Record<string, never>; result: null };
}

export type CommandName = keyof CommandMap;

// The commands that change the vault, the index or the recovery folders. The page shows
// most changes before the back end has answered them; before the application exits it
// waits for the ones it has sent (`writesAnswered`), so that what it shows is stored.
const WRITES: ReadonlySet<CommandName> = new Set<CommandName>([
  'save_file',
  'reorder_children',
  'move_node',
  'rename_folder',
  'create_directory',
  'set_title',
  'create_note',
  'delete_file',
  'delete_folder',
  'restore_trash_item',
  'delete_trash_item',
  'purge_trash',
  'restore_snapshot',
  'set_accent',
]);
const writesInFlight = new Set<Promise<unknown>>();

/** Calls a command of the map by name. The only road from the page to the back end. */
export function command<K extends CommandName>(
  name: K,
  args: CommandMap[K]['args'],
): Promise<CommandMap[K]['result']> {
  const answer = invoke<CommandMap[K]['result']>(name, args);
  if (WRITES.has(name)) {
    writesInFlight.add(answer);
    const answered = () => writesInFlight.delete(answer);
    answer.then(answered, answered);
  }
  return answer;
}

/**
 * Resolves once every write sent so far has answered (or failed), and every write sent
 * meanwhile too: one sent when another answers (the next reorder of a queue) is sent in
 * the microtasks after that answer, so the set is looked at again after a task.
 */
export async function writesAnswered(): Promise<void> {
  for (;;) {
    if (writesInFlight.size === 0) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (writesInFlight.size === 0) return;
    }
    await Promise.allSettled([...writesInFlight]);
  }
}

export const saveFile = (path: string, content: string) => command('save_file', { path, content });
export const setOrder = (order: string) => command('set_order', { order });
export const readFile = (path: string) => command('read_file', { path });
export const readTree = (root: string) => command('read_tree', { root });
/** Brings one folder level of the index in line with the disk and lists it. */
export const readDirectory = (dir: string) => command('read_directory', { dir });
export const reconcileTree = (root: string) => command('reconcile_tree', { root });
// The back end reads `orderedIds`; the snake-case copy rides along, as the two-word
// arguments of `move_node` and `rename_folder` do, for a reader of either spelling.
export const reorderChildren = (parent: string, orderedIds: number[]) =>
  command('reorder_children', { parent, ordered_ids: orderedIds, orderedIds });
export const moveNode = (path: string, newParent: string) =>
  command('move_node', { path, new_parent: newParent, newParent });
export const renameFolder = (path: string, newName: string) =>
  command('rename_folder', { path, new_name: newName, newName });
export const createDirectory = (path: string) => command('create_directory', { path });
export const setTitle = (path: string, newTitle: string) =>
  command('set_title', { path, new_title: newTitle, newTitle });
export const createNote = (parent: string, title: string) =>
  command('create_note', { parent, title });
export const deleteFile = (path: string) => command('delete_file', { path });
export const deleteFolder = (path: string) => command('delete_folder', { path });
export const listTrash = () => command('list_trash', {});
export const restoreTrashItem = (id: string) => command('restore_trash_item', { id });
export const deleteTrashItem = (id: string) => command('delete_trash_item', { id });
export const purgeTrash = (all: boolean) => command('purge_trash', { all });
export const listSnapshots = (path: string) => command('list_snapshots', { path });
export const restoreSnapshot = (path: string, tsMillis: number) =>
  command('restore_snapshot', { path, ts_millis: tsMillis, tsMillis });
export const getTitle = (path: string) => command('get_title', { path });
export const getParent = (path: string) => command('get_parent', { path });
export const setAccent = (path: string, accentColor: string) =>
  command('set_accent', { path, accent_color: accentColor, accentColor });
/** The data folder, in the system's own form. Called by the application shell only. */
export const getBaseDirPath = () => command('get_base_dir_path', {});
/** Lets the back end exit. Called by the application shell only, after its flush. */
export const exitApp = () => command('exit_app', {});
