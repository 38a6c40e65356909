import { useDraggable } from '@dnd-kit/core';
import { CSS } from '@dnd-kit/utilities';
import type { ReactNode } from 'react';

export interface DraggableItemProps {
  id: number;
  /** Receives the wrapper's element (and null when it goes), for the row animations. */
  register?: (el: HTMLElement | null) => void;
  children: ReactNode;
}

/** A row of the other orders: it follows the pointer while dragged; nothing else moves. */
export function DraggableItem({ id, register, children }: DraggableItemProps) {
  const { attributes, listeners, setNodeRef, transform, isDragging } = useDraggable({ id });
  return (
    <div
      ref={(el) => {
        setNodeRef(el);
        register?.(el);
      }}
      className={isDragging ? 'filewrapper dnd-draggable dnd-dragging' : 'filewrapper dnd-draggable'}
      style={{ transform: CSS.Translate.toString(transform), opacity: isDragging ? 0.5 : undefined }}
      {...attributes}
      {...listeners}
    >
      {children}
    </div>
  );
}
