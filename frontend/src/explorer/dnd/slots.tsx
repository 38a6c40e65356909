// Where the explorer's rows meet dragging: the area around the tree, the root drop zone,
// each list of siblings, the wrapper of each row and the drop target of a folder's title.
// Rows are plain here; nothing can be dragged yet.
import type { ReactNode } from 'react';

/** The element that holds the top-level rows; also the drop target for the root. */
export function RootDropZone({ children }: { rootPath: string | null; children: ReactNode }) {
  return <div className="dnd-root-dropzone">{children}</div>;
}

/** One list of siblings, in display order. */
export function SiblingList({ children }: { ids: readonly number[]; manual: boolean; children: ReactNode }) {
  return <>{children}</>;
}

export interface RowWrapperProps {
  id: number;
  manual: boolean;
  /** Receives the wrapper's element (and null when it goes), for the row animations. */
  register?: (el: HTMLElement | null) => void;
  children: ReactNode;
}

/** The element around one row. */
export function RowWrapper({ register, children }: RowWrapperProps) {
  return (
    <div className="filewrapper" ref={register}>
      {children}
    </div>
  );
}

/** A folder title's drop target: its element ref and whether a dragged row is over it. */
export function useFolderDropTarget(_path: string): {
  attach: (el: HTMLElement | null) => void;
  isOver: boolean;
} {
  return { attach: noRef, isOver: false };
}

function noRef(_el: HTMLElement | null): void {}
