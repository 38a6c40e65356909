import {
  closestCenter,
  DndContext,
  type DragEndEvent,
  PointerSensor,
  useDroppable,
  useSensor,
  useSensors,
} from '@dnd-kit/core';
import type { ReactNode } from 'react';
import { type DragContext, handleDragEnd, ROOT_PLACEHOLDER_ID } from './dragEnd';

// One object for the page's life: a new one on each render would give the drag context new
// sensors, and with them a new context value that renders every row's drag hook again.
const pointerOptions = { activationConstraint: { distance: 5 } };

export interface RootDropZoneProps {
  rootPath: string | null;
  dragContext: DragContext;
  children: ReactNode;
}

/**
 * The drag area around the top-level rows. A drag starts once the pointer has moved 5 px
 * with the primary button held (less is a click); the drop goes to the target whose centre
 * lies nearest the dragged row's centre. No keyboard dragging.
 */
export function RootDropZone({ rootPath, dragContext, children }: RootDropZoneProps) {
  const sensors = useSensors(useSensor(PointerSensor, pointerOptions));
  const onDragEnd = (event: DragEndEvent) => void handleDragEnd(event, dragContext);
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <Zone id={rootPath ?? ROOT_PLACEHOLDER_ID}>{children}</Zone>
    </DndContext>
  );
}

function Zone({ id, children }: { id: string; children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id });
  return (
    <div ref={setNodeRef} className={isOver ? 'dnd-root-dropzone dnd-drop-target' : 'dnd-root-dropzone'}>
      {children}
    </div>
  );
}
