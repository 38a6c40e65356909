import { type KeyboardEvent, useRef } from 'react';

/**
 * Key and blur handlers of an input that ends once: Enter (while `enterCommits`) and
 * leaving the input commit, Escape cancels. After the first of them, the others do nothing,
 * so the blur that follows a commit (the input goes, or the commit moves the focus) cannot
 * commit a second time.
 */
export function useEndsOnce(commit: () => void, cancel: () => void, enterCommits = true) {
  const ended = useRef(false);
  const end = (action: () => void) => {
    if (ended.current) return;
    ended.current = true;
    action();
  };
  return {
    onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        if (enterCommits) end(commit);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        end(cancel);
      }
    },
    onBlur: () => end(commit),
  };
}
