// The title field's state: the text it shows, whether it is marked invalid and why, and
// the title the open note is known to have (`committed`). The shown part lives in the
// open note's view store, so the field renders on its own as it is typed into.
import type { Store } from '../store/createStore';
import { stripControlChars, validateTitle } from '../rules/titleRules';

/** What the title field shows. */
export interface TitleView {
  /** The field's text. */
  editingTitle: string;
  titleInvalid: boolean;
  /** Shown under the field while it is marked invalid. */
  titleMessage: string | null;
}

export interface TitleState {
  /** The title as the open note is known to have it. */
  committed(): string;
  /** The field's text now. */
  editing(): string;
  /** A change of the field's text: kept without control characters, and judged. */
  edit(text: string): void;
  /** Shows a note's title as it is known to be (a note opened, or none). */
  apply(title: string): void;
  /** The note is known to have `title` now; the field keeps what was typed. */
  commit(title: string): void;
  /** The field back to the committed title, unmarked. */
  revert(): void;
  /** Marks the field; `message` (when given) is shown under it. */
  mark(message?: string): void;
  unmark(): void;
  /** Whether the field holds a valid title other than the committed one. */
  needsCommit(): boolean;
}

const unmarked = { titleInvalid: false, titleMessage: null } as const;

export function createTitleState<V extends TitleView>(view: Store<V>): TitleState {
  let committed = '';
  const patch = (change: Partial<TitleView>) => view.update((v) => ({ ...v, ...change }));

  function judged(text: string): Pick<TitleView, 'titleInvalid' | 'titleMessage'> {
    if (text.trim() === committed.trim()) return unmarked;
    const verdict = validateTitle(text);
    return verdict.kind === 'structural' ? { titleInvalid: true, titleMessage: verdict.message } : unmarked;
  }

  function show(text: string): void {
    patch({ editingTitle: text, ...judged(text) });
  }

  return {
    committed: () => committed,
    editing: () => view.get().editingTitle,
    edit: (text) => show(stripControlChars(text)),
    apply(title) {
      committed = title;
      show(title);
    },
    commit(title) {
      committed = title;
    },
    revert: () => patch({ editingTitle: committed, ...unmarked }),
    mark: (message) => patch(message === undefined ? { titleInvalid: true } : { titleInvalid: true, titleMessage: message }),
    unmark: () => patch(unmarked),
    needsCommit() {
      const text = view.get().editingTitle;
      return text.trim() !== committed.trim() && validateTitle(text).kind === 'ok';
    },
  };
}
