// Animation sets of the themes: what the toolbar's buttons (`formatButton`) and the
// explorer's rows (`fileDiv`) play when they appear and go.

export type AnimationKeyframe = Partial<Record<'opacity' | 'transform' | 'filter', string | number>>;

export interface AnimationTiming {
  duration: number;
  easing: string;
  fill: FillMode;
}

export interface AnimationEntry {
  entrance: AnimationKeyframe[];
  exit: AnimationKeyframe[];
  timing: AnimationTiming;
}

export interface AnimationSet {
  formatButton?: AnimationEntry;
  fileDiv?: AnimationEntry;
}

/** A theme's animation module: its default export lays entries over `defaultAnimations`. */
export interface AnimationModule {
  default: AnimationSet;
}

function snapEntry(): AnimationEntry {
  return {
    entrance: [{ opacity: 1, transform: 'translateY(0)', filter: 'blur(0)' }],
    exit: [],
    timing: { duration: 0, easing: 'linear', fill: 'forwards' },
  };
}

/** By default a shown element snaps to full opacity and nothing plays on hiding. */
export const defaultAnimations: Readonly<Required<AnimationSet>> = Object.freeze({
  formatButton: snapEntry(),
  fileDiv: snapEntry(),
});

/** `defaultAnimations` with each entry of `set` replacing the default's whole entry. */
export function withDefaults(set: AnimationSet | null | undefined): Required<AnimationSet> {
  return {
    formatButton: set?.formatButton ?? defaultAnimations.formatButton,
    fileDiv: set?.fileDiv ?? defaultAnimations.fileDiv,
  };
}

/**
 * Plays an entry's keyframes of `kind` on each element, the n-th after `staggerMs * n`.
 * Nothing plays for an entry without keyframes of that kind.
 */
export function playEntry(
  entry: AnimationEntry | undefined,
  kind: 'entrance' | 'exit',
  elements: Iterable<Element>,
  staggerMs = 0,
): void {
  if (!entry) return;
  const frames = entry[kind];
  if (frames.length === 0) return;
  let n = 0;
  for (const el of elements) {
    if (typeof el.animate !== 'function') continue;
    el.animate(frames as Keyframe[], { ...entry.timing, delay: staggerMs * n });
    n += 1;
  }
}

/** Stops every running animation of the elements and switches their CSS animation off. */
export function cancelAnimations(elements: Iterable<Element>): void {
  for (const el of elements) {
    if (typeof el.getAnimations === 'function') {
      for (const a of el.getAnimations()) a.cancel();
    }
    if (el instanceof HTMLElement || el instanceof SVGElement) el.style.animation = 'none';
  }
}
