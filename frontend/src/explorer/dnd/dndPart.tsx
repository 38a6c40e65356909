// The explorer's drag and drop as it arrives after the first frame, in a chunk of its own
// with the drag library: the drag area around the top-level rows, each list of siblings,
// the wrapper of each row and the drop target of a folder's title. In the Manual order rows
// are sortable within their list; in the other orders they are only dragged.
import { useDroppable } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import type { ReactNode } from 'react';
import { DraggableItem } from './DraggableItem';
import { SortableItem } from './SortableItem';

export { RootDropZone } from './RootDropZone';

/** One list of siblings, in display order. */
export function SiblingList({
  ids,
  manual,
  children,
}: {
  ids: number[];
  manual: boolean;
  children: ReactNode;
}) {
  if (!manual) return <>{children}</>;
  return (
    <SortableContext items={ids} strategy={verticalListSortingStrategy}>
      {children}
    </SortableContext>
  );
}

export interface RowWrapperProps {
  id: number;
  manual: boolean;
  /** Receives the wrapper's element (and null when it goes), for the row animations. */
  register?: (el: HTMLElement | null) => void;
  children: ReactNode;
}

/** The element around one row. */
export function RowWrapper({ id, manual, register, children }: RowWrapperProps) {
  if (manual) return <SortableItem id={id}>{children}</SortableItem>;
  return (
    <DraggableItem id={id} register={register}>
      {children}
    </DraggableItem>
  );
}

/** A folder title's drop target: its element ref and whether a dragged row is over it. */
export function useFolderDropTarget(path: string): {
  attach: (el: HTMLElement | null) => void;
  isOver: boolean;
} {
  const { setNodeRef, isOver } = useDroppable({ id: path });
  return { attach: setNodeRef, isOver };
}
