// The page's right-click: suppresses the browser's menu, keeps the click from the
// elements around its target, and opens the context menu of the target.
import { type MouseEvent as ReactMouseEvent, useCallback } from 'react';
import { useNote } from '../notes/noteContext';
import { openMenu } from './menuStore';

export type RightClick = (event: ReactMouseEvent | MouseEvent, kind: string, path?: string) => void;

export function useRightClick(): RightClick {
  const { currentPath } = useNote();
  return useCallback<RightClick>(
    (event, kind, path) => {
      event.preventDefault();
      event.stopPropagation();
      openMenu({ kind, target: path ?? null, x: event.clientX, y: event.clientY, openPath: currentPath() });
    },
    [currentPath],
  );
}
