// The pointer may rest over the window before the page's script has run: the first frame
// comes from the document's own markup, so when the pointer met it the window told no
// handler (the page's components listen only once the page has taken the markup over).
// Once it has, that entering is replayed on the element under the pointer, as the window
// would have sent it, unless the page has met the pointer entering meanwhile itself.

export interface PointerEntry {
  /** Sends the pointer's entering to the element under it, if the page has not seen it; once. */
  replay(): void;
}

/** Starts watching for the pointer entering anything; `replay` acts on what it saw. */
export function watchPointerEntry(doc: Document = document): PointerEntry {
  let entered = false;
  let replayed = false;
  const seen = () => {
    entered = true;
  };
  doc.addEventListener('mouseover', seen, { capture: true, once: true });
  return {
    replay() {
      doc.removeEventListener('mouseover', seen, { capture: true });
      if (entered || replayed) return;
      replayed = true;
      const hovered = doc.querySelectorAll(':hover');
      const under = hovered[hovered.length - 1];
      // From outside the window (no related target): every element from the root down to
      // this one is entered.
      under?.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, cancelable: true }));
    },
  };
}
