// Long notes: WebKit's own work on every key grows with the editable content of the
// editing host. A key in a bare contenteditable element of 5,000 paragraphs took 33-60 ms
// here, 20 ms with all but about 60 of its paragraphs read-only. So in a note of many
// top-level blocks, a style rule makes the blocks far from the selection and from the
// screen read-only (`-webkit-user-modify`); the editor's root stays the one editing host,
// and neither the document, its HTML nor the editor's DOM changes. The rule follows each
// transaction before the editor writes its selection to the page (the blocks the new
// selection touches are editable by then) and the screen as it scrolls.
//
// The moves the engine makes across the whole note at once by itself (to its start or end,
// with or without Shift) are made by the editor instead, so they reach past the editable
// blocks as they did before. A page up or down stays within the blocks kept editable around
// the screen.
import { Extension } from '@tiptap/core';
import { type EditorState, Plugin, PluginKey, Selection, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

/** Inclusive ranges of top-level block indexes. */
export type Interval = readonly [number, number];

/** Notes of at most this many top-level blocks are editable as a whole. */
export const WINDOW_MIN_BLOCKS = 300;
/** Blocks kept editable on each side of the selection and of the screen. */
export const WINDOW_MARGIN = 60;

function merge(intervals: Interval[]): Interval[] {
  const sorted = [...intervals].sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  for (const [lo, hi] of sorted) {
    const last = out[out.length - 1];
    if (last && lo <= last[1] + 1) last[1] = Math.max(last[1], hi);
    else out.push([lo, hi]);
  }
  return out;
}

const covers = (intervals: readonly Interval[], lo: number, hi: number) =>
  intervals.some(([a, b]) => a <= lo && hi <= b);

/**
 * The blocks to keep editable, given the note's block count, the blocks the selection
 * spans and those on the screen (null: not known): `current` while it still holds both
 * with a third of the margin to spare, else both with the whole margin. Null: the whole
 * note is editable.
 */
export function editableBlocks(
  count: number,
  selection: Interval,
  screen: Interval | null,
  current: readonly Interval[] | null,
): readonly Interval[] | null {
  if (count <= WINDOW_MIN_BLOCKS) return null;
  const spare = Math.floor(WINDOW_MARGIN / 3);
  const wanted = screen === null ? [selection] : [selection, screen];
  const held = (iv: Interval) =>
    current !== null &&
    covers(current, Math.max(0, iv[0] - spare), Math.min(count - 1, iv[1] + spare));
  if (current !== null && wanted.every(held)) return current;
  const around = wanted.map(
    ([lo, hi]): Interval => [Math.max(0, lo - WINDOW_MARGIN), Math.min(count - 1, hi + WINDOW_MARGIN)],
  );
  const merged = merge(around);
  return merged.length === 1 && merged[0]![0] === 0 && merged[0]![1] === count - 1 ? null : merged;
}

/** The style rule that makes every block outside `editable` read-only, under `root`. */
export function readOnlyRule(root: string, count: number, editable: readonly Interval[] | null): string {
  if (editable === null) return '';
  // nth-child counts from 1.
  const selectors: string[] = [];
  let next = 0;
  for (const [lo, hi] of editable) {
    if (lo > next) selectors.push(range(root, next, lo - 1));
    next = hi + 1;
  }
  if (next <= count - 1) selectors.push(`${root} > :nth-child(n+${next + 1})`);
  return selectors.length === 0 ? '' : `${selectors.join(',\n')} { -webkit-user-modify: read-only; }`;
}

function range(root: string, lo: number, hi: number): string {
  return lo === 0
    ? `${root} > :nth-child(-n+${hi + 1})`
    : `${root} > :nth-child(n+${lo + 1}):nth-child(-n+${hi + 1})`;
}

/** The top-level blocks the selection of `state` spans. */
export function selectionBlocks(state: EditorState): Interval {
  const { doc, selection } = state;
  const last = Math.max(0, doc.childCount - 1);
  const index = (pos: number) => Math.min(last, doc.resolve(pos).index(0));
  return [index(selection.from), index(selection.to)];
}

/** The first and last top-level block on the screen (binary searches over their boxes). */
function screenBlocks(view: EditorView): Interval | null {
  const blocks = view.dom.children;
  const n = blocks.length;
  if (n === 0) return null;
  const height = view.dom.ownerDocument.defaultView?.innerHeight ?? 0;
  const firstBelow = (y: number) => {
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (blocks[mid]!.getBoundingClientRect().bottom < y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const top = Math.min(n - 1, firstBelow(0));
  const bottom = Math.min(n - 1, Math.max(top, firstBelow(height)));
  return [top, bottom];
}

const ROOT = '.ProseMirror.note-editor';

/** Keeps the rule for one editor view: follows its states and the screen. */
export class EditableWindow {
  private readonly style: HTMLStyleElement;
  private editable: readonly Interval[] | null = null;
  private count = 0;
  private selection: Interval = [0, 0];
  private screen: Interval | null = null;
  private frame = 0;

  constructor(private readonly view: EditorView) {
    const doc = view.dom.ownerDocument;
    this.style = doc.createElement('style');
    this.style.dataset.editableWindow = '';
    doc.head.appendChild(this.style);
    doc.addEventListener('scroll', this.onScroll, { capture: true, passive: true });
    this.follow(view.state);
  }

  /** Before the view shows `state`. */
  follow(state: EditorState): void {
    this.count = state.doc.childCount;
    this.selection = selectionBlocks(state);
    this.apply();
  }

  private readonly onScroll = () => {
    if (this.frame !== 0 || this.count <= WINDOW_MIN_BLOCKS) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.screen = screenBlocks(this.view);
      this.apply();
    });
  };

  private apply(): void {
    const next = editableBlocks(this.count, this.selection, this.screen, this.editable);
    if (next === this.editable) return;
    this.editable = next;
    this.style.textContent = readOnlyRule(ROOT, this.count, next);
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
    this.view.dom.ownerDocument.removeEventListener('scroll', this.onScroll, { capture: true });
    this.style.remove();
  }
}

/** Moves the selection's head to `pos` (keeping the anchor when extending). */
function moveTo(view: EditorView, pos: number, extend: boolean): boolean {
  const { state } = view;
  const $pos = state.doc.resolve(pos);
  const selection = extend
    ? TextSelection.between(state.selection.$anchor, $pos)
    : Selection.near($pos, pos === 0 ? 1 : -1);
  view.dispatch(state.tr.setSelection(selection).scrollIntoView());
  return true;
}

export const editableWindow = Extension.create({
  name: 'editableWindow',

  addStorage() {
    return { window: null as EditableWindow | null };
  },

  onBeforeCreate() {
    this.editor.on('beforeTransaction', ({ nextState }) => this.storage.window?.follow(nextState));
  },

  addProseMirrorPlugins() {
    const storage = this.storage;
    return [
      new Plugin({
        key: new PluginKey('editableWindow'),
        view: (view) => {
          const win = new EditableWindow(view);
          storage.window = win;
          return {
            destroy: () => {
              win.destroy();
              if (storage.window === win) storage.window = null;
            },
          };
        },
      }),
    ];
  },

  addKeyboardShortcuts() {
    // Only where part of the note is read-only; elsewhere the engine's own moves.
    const long = () => this.editor.state.doc.childCount > WINDOW_MIN_BLOCKS;
    const end = (extend: boolean) => () =>
      long() && moveTo(this.editor.view, this.editor.state.doc.content.size, extend);
    const start = (extend: boolean) => () => long() && moveTo(this.editor.view, 0, extend);
    return {
      'Mod-End': end(false),
      'Mod-Shift-End': end(true),
      'Mod-Home': start(false),
      'Mod-Shift-Home': start(true),
    };
  },
});
