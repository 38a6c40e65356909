// The parts of the page that its first frame does without, each in a chunk of its own,
// loaded once that frame is on the screen: the editor, the explorer's drag and drop, and
// the menus and dialogs. Until a part has arrived, the place it takes on the page stands
// as the first frame shows it (see each part's stand-in), and whatever asks for a part
// before then (a note being opened, a menu, the trash) loads it at once and waits for it.
// The features wait for their part here, below them; only the dynamic `import()`s name
// the parts' modules above.
import { lazyPart } from './lazyPart';

export type EditorPart = typeof import('../editor/editorPart');
export type DndPart = typeof import('../explorer/dnd/dndPart');
export type DialogsPart = typeof import('../app/dialogsPart');

export const editorPart = lazyPart<EditorPart>('editor', () => import('../editor/editorPart'));
export const dndPart = lazyPart<DndPart>('drag and drop', () => import('../explorer/dnd/dndPart'));
export const dialogsPart = lazyPart<DialogsPart>('menus and dialogs', () => import('../app/dialogsPart'));

/**
 * Runs `steps` one after another, waiting for `between` after each. Every step is tried; when
 * one failed, the whole rejects with the first failure once the others have run.
 */
export async function loadInTurn(
  steps: readonly (() => Promise<unknown>)[],
  between: () => Promise<void>,
): Promise<void> {
  let failed: { err: unknown } | null = null;
  for (const step of steps) {
    try {
      await step();
    } catch (err: unknown) {
      failed ??= { err };
    }
    await between();
  }
  if (failed) throw failed.err;
}

// Each step evaluates one chunk of the build: the small parts first, then the editor's
// libraries a chunk at a time (the model, the view, the editor's core) and the editor last.
// A part asked for meanwhile loads at once with whatever it still needs.
const laterSteps = [
  () => dndPart.load(),
  () => dialogsPart.load(),
  () => import('@tiptap/pm/model'),
  () => import('@tiptap/pm/view'),
  () => import('@tiptap/core'),
  () => editorPart.load(),
];

/**
 * Loads every part, a chunk at a time; `between` (the page: the next painted frame) lets the
 * page paint between two chunks' evaluations. A failed part is logged by the part itself.
 */
export function loadLaterParts(between: () => Promise<void> = () => Promise.resolve()): Promise<void> {
  return loadInTurn(laterSteps, between);
}

/** Resolves after the browser has painted the next frame: the frame after this task. */
export function nextFramePainted(): Promise<void> {
  // An animation-frame callback runs before the frame's layout and paint; a task queued
  // from it runs after them.
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/**
 * Resolves once the page as it stands has been painted with its fonts: the next frame,
 * and once the fonts that frame asked for are in, the frame that shows them.
 */
export async function firstFramePainted(): Promise<void> {
  await nextFramePainted();
  const fonts = document.fonts;
  if (!fonts || fonts.status === 'loaded') return;
  await fonts.ready;
  await nextFramePainted();
}
