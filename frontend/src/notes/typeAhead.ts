// Keys typed while a note opens. Between the Enter that names a new note (or the click on
// a note's row) and the moment the note's field has the focus, the keys would land in the
// row that is going away, or nowhere. They are held from the start of the opening and
// handed, in order, to the field that takes the focus once the note is shown; the keys
// typed after that reach it as usual, behind the held ones.

/** A held key: a character typed, or one of the editing keys replayed as such. */
export type HeldKey = { text: string } | { key: 'Enter' | 'Backspace' };

/** Where held keys go: the field that took the focus. */
export interface KeySink {
  text(text: string): void;
  key(key: 'Enter' | 'Backspace'): void;
}

export interface TypeAhead {
  /**
   * Holds the keys typed from now on until the answered function is called. Holds nest:
   * keys are held while any is.
   */
  hold(): () => void;
  /** Whether any keys are held now. */
  holding(): boolean;
  /** Hands the held keys to `sink`, in the order typed, and forgets them. */
  deliver(sink: KeySink): void;
  /** Forgets the keys held so far (they were meant for an opening given up). */
  drop(): void;
}

export interface TypeAheadOptions {
  /**
   * Whether a key aimed at `target` belongs to the opening note; keys aimed elsewhere (a
   * field the user chose meanwhile) are left alone. Default: every key.
   */
  belongs?: (target: EventTarget | null) => boolean;
}

/** The key a keydown stands for, when it is one that types into a note. */
export function heldKeyOf(event: KeyboardEvent): HeldKey | null {
  if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return null;
  if (event.key === 'Enter' || event.key === 'Backspace') return { key: event.key };
  // A printable key names its character; named keys (arrows, Tab, Shift) are longer.
  return [...event.key].length === 1 ? { text: event.key } : null;
}

export function createTypeAhead(target: Document, options: TypeAheadOptions = {}): TypeAhead {
  const belongs = options.belongs ?? (() => true);
  let holds = 0;
  let held: HeldKey[] = [];

  const onKeyDown = (event: KeyboardEvent) => {
    if (!belongs(event.target)) return;
    const key = heldKeyOf(event);
    if (!key) return;
    event.preventDefault();
    event.stopPropagation();
    held.push(key);
  };

  return {
    hold() {
      if (holds++ === 0) target.addEventListener('keydown', onKeyDown, true);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        if (--holds > 0) return;
        target.removeEventListener('keydown', onKeyDown, true);
        if (held.length > 0) console.warn(`[note] ${held.length} key(s) typed while a note opened had no field to go to`);
        held = [];
      };
    },
    holding: () => holds > 0,
    drop() {
      held = [];
    },
    deliver(sink) {
      const keys = held;
      held = [];
      // Runs of characters go in at once, as one insertion.
      let run = '';
      for (const k of keys) {
        if ('text' in k) {
          run += k.text;
          continue;
        }
        if (run) sink.text(run);
        run = '';
        sink.key(k.key);
      }
      if (run) sink.text(run);
    },
  };
}

/**
 * A text field as a sink: characters go in at its caret, Backspace removes what lies
 * before it (or the selection), Enter is `onEnter`. `onChange` gets the field's new text,
 * as the field's own change handler would.
 */
export function fieldSink(
  field: HTMLInputElement | HTMLTextAreaElement,
  onChange: (text: string) => void,
  onEnter: () => void,
): KeySink {
  const replace = (from: number, to: number, text: string) => {
    const next = field.value.slice(0, from) + text + field.value.slice(to);
    field.value = next;
    field.setSelectionRange(from + text.length, from + text.length);
    onChange(next);
  };
  return {
    text(text) {
      replace(field.selectionStart ?? field.value.length, field.selectionEnd ?? field.value.length, text);
    },
    key(key) {
      if (key === 'Enter') {
        onEnter();
        return;
      }
      const from = field.selectionStart ?? field.value.length;
      const to = field.selectionEnd ?? field.value.length;
      if (from !== to) replace(from, to, '');
      else if (from > 0) replace(from - 1, from, '');
    },
  };
}
