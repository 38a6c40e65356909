// The order in which the back end lists siblings, so that the page can put a changed row
// where the next read of the tree would put it. Each sort mode leads with its own key;
// the display title, with ASCII letters folded, breaks ties; rows still equal keep the
// order the listing finds them in: the root's children by id, a folder's children by path.
import type { NoteNode, SortMode } from '../api/types';

/** Compares two texts as SQLite's NOCASE does: UTF-8 bytes with A-Z folded to a-z. */
export function compareNoCase(a: string, b: string): number {
  return compareCodePoints(a, b, true);
}

/** Compares two texts as SQLite's BINARY does: their UTF-8 bytes. */
export function compareBinary(a: string, b: string): number {
  return compareCodePoints(a, b, false);
}

// UTF-8 keeps the order of code points, so comparing code points compares the bytes.
function compareCodePoints(a: string, b: string, fold: boolean): number {
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    let x = a.codePointAt(i)!;
    let y = b.codePointAt(j)!;
    i += x > 0xffff ? 2 : 1;
    j += y > 0xffff ? 2 : 1;
    if (fold) {
      if (x >= 0x41 && x <= 0x5a) x += 0x20;
      if (y >= 0x41 && y <= 0x5a) y += 0x20;
    }
    if (x !== y) return x < y ? -1 : 1;
  }
  const restA = i < a.length;
  const restB = j < b.length;
  return restA === restB ? 0 : restA ? 1 : -1;
}

const displayTitle = (n: NoteNode) => n.display_title ?? n.title;

/** SQL's order of a nullable value: NULL first. */
function nullsFirst<T>(a: T | null, b: T | null, compare: (x: T, y: T) => number): number {
  if (a === null || b === null) return a === b ? 0 : a === null ? -1 : 1;
  return compare(a, b);
}

function leadingKey(mode: SortMode | undefined, a: NoteNode, b: NoteNode): number {
  switch (mode) {
    case 'Created':
      return b.created_at - a.created_at;
    case 'Modified':
      return b.modified_at - a.modified_at;
    case 'Color':
      return nullsFirst(a.accent_color, b.accent_color, compareNoCase);
    case 'Manual':
      // Rows with a position first, by position; then the others.
      if (a.sort_index === null || b.sort_index === null) {
        return a.sort_index === b.sort_index ? 0 : a.sort_index === null ? 1 : -1;
      }
      return a.sort_index - b.sort_index;
    default:
      return 0;
  }
}

/**
 * The comparison of two siblings in sort mode `mode`; `topLevel`: they are children of
 * the explorer root. Before the page has sent a mode the back end lists alphabetically.
 */
export function siblingOrder(
  mode: SortMode | undefined,
  topLevel: boolean,
): (a: NoteNode, b: NoteNode) => number {
  return (a, b) =>
    Math.sign(leadingKey(mode, a, b)) ||
    compareNoCase(displayTitle(a), displayTitle(b)) ||
    (topLevel ? Math.sign(a.id - b.id) : compareBinary(a.path, b.path));
}
