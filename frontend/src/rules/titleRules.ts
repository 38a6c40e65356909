// Rules for note titles, shared by the title field and the explorer.
import type { NoteNode } from '../api/types';

/** The longest title, counted in code points. */
export const maxTitleLength = 300;

// C0 controls and DEL; the C1 range U+0080–U+009F stays.
// eslint-disable-next-line no-control-regex -- the control characters are what it matches
const controlChars = /[\u0000-\u001f\u007f]/g;

export function stripControlChars(text: string): string {
  return text.replace(controlChars, '');
}

/** Two titles are the same title when their keys are equal. */
export function titleKey(title: string): string {
  return title.trim().normalize('NFKC').toUpperCase();
}

export type TitleVerdict = { kind: 'ok' } | { kind: 'structural'; message: string };

export function validateTitle(title: string): TitleVerdict {
  const trimmed = title.trim();
  if (trimmed === '') return { kind: 'structural', message: "Title can't be empty." };
  if (trimmed === '.' || trimmed === '..') {
    return { kind: 'structural', message: "Title can't be '.' or '..'." };
  }
  let count = 0;
  for (const _ of trimmed) {
    if (++count > maxTitleLength) return { kind: 'structural', message: 'Title is too long.' };
  }
  return { kind: 'ok' };
}

/** The file or folder name that tells apart items whose titles collide. */
export function disambiguatorFor(path: string, isDir: boolean): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = cut < 0 ? path : path.slice(cut + 1);
  return !isDir && name.endsWith('.penm') ? name.slice(0, -'.penm'.length) : name;
}

/** Ids of the siblings whose titles collide with another sibling's (folders count too). */
export function duplicateTitleIds(siblings: readonly NoteNode[]): Set<number> {
  const byKey = new Map<string, number[]>();
  for (const node of siblings) {
    const key = titleKey(node.display_title ?? node.title);
    const ids = byKey.get(key);
    if (ids) ids.push(node.id);
    else byKey.set(key, [node.id]);
  }
  const out = new Set<number>();
  for (const ids of byKey.values()) {
    if (ids.length > 1) for (const id of ids) out.add(id);
  }
  return out;
}
