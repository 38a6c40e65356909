import { type RefObject, useCallback, useEffect, useRef, useState } from 'react';
import { type AnimationSet, cancelAnimations, playEntry, withDefaults } from '../settings/animations';
import { ThemeRegistry } from '../themeUtils/ThemeRegistry';

/** Milliseconds between the starts of two rows' animations. */
const rowStaggerMs = 20;

/**
 * The rows' entrance and exit animations of the active theme. The top-level row wrappers
 * register by position; `play` animates those whose bottom edge lies below the tree
 * area's top edge, one after the other.
 */
export function useRowAnimations(activeTheme: string, treeArea: RefObject<HTMLElement | null>) {
  const [set, setSet] = useState<Required<AnimationSet> | null>(null);
  const wrappers = useRef<(HTMLElement | null)[]>([]);

  useEffect(() => {
    let current = true;
    // What the old theme left running would fight the new one's keyframes.
    const elements = wrappers.current.filter((el): el is HTMLElement => el !== null);
    cancelAnimations(elements);
    void document.body.offsetHeight;
    const entry = ThemeRegistry.get(activeTheme);
    if (!entry) return;
    entry.animations().then(
      (module) => {
        if (current) setSet(withDefaults(module.default));
      },
      (err: unknown) => console.error(`[theme] animations of '${activeTheme}' failed to load`, err),
    );
    return () => {
      current = false;
    };
  }, [activeTheme]);

  const registerWrapper = useCallback((index: number, el: HTMLElement | null) => {
    wrappers.current[index] = el;
  }, []);

  const play = useCallback(
    (kind: 'entrance' | 'exit') => {
      const entry = set?.fileDiv;
      const area = treeArea.current;
      if (!entry || !area) return;
      const top = area.getBoundingClientRect().top;
      const visible = wrappers.current.filter(
        (el): el is HTMLElement => el !== null && el.getBoundingClientRect().bottom > top,
      );
      playEntry(entry, kind, visible, rowStaggerMs);
    },
    [set, treeArea],
  );

  return { registerWrapper, play };
}
