// Records the back end answers, as the page reads them.

/** One row of the index: a note or a folder. */
export interface NoteNode {
  id: number;
  /** Normalised full path (forward slashes), unique. */
  path: string;
  /** Folder name or file stem. */
  title: string;
  is_dir: boolean;
  /** Normalised parent path; null for a node without one. */
  parent: string | null;
  /** "coral", "amber", "emerald", "cerulean"; "" once cleared; null when never set. */
  accent_color: string | null;
  /** The note header's title, else `title`. */
  display_title: string | null;
  modified_at: number;
  created_at: number;
  /** Manual position, or null. */
  sort_index: number | null;
}

/** One entry of the trash list, newest first. */
export interface TrashItem {
  id: string;
  /** Where the item lived when it was deleted; may be empty. */
  original_path: string;
  title: string;
  kind: 'file' | 'folder';
  /** Whole seconds since the Unix epoch. */
  deleted_at: number;
}

/** One earlier version of a note, newest first. */
/**
 * What `save_file` answers when the note it last read or wrote at the path was moved,
 * renamed or removed by another program: the text was written there again, behind the
 * note's title. `note` is its row and `folders` the rows of the folders made again for it,
 * outermost first (null and empty when the index was busy). An ordinary save answers null.
 */
export interface SavedAgain {
  saved_again: true;
  note: NoteNode | null;
  folders: NoteNode[];
}

export interface SnapshotEntry {
  ts_millis: number;
}

/** The five sort modes, in the order the page offers them. */
export const SORT_MODES = ['Alphabetical', 'Created', 'Modified', 'Color', 'Manual'] as const;
export type SortMode = (typeof SORT_MODES)[number];

export function isSortMode(value: unknown): value is SortMode {
  return typeof value === 'string' && (SORT_MODES as readonly string[]).includes(value);
}
