import {
  closestCenter,
  DndContext,
  type DragEndEvent,
  type DragStartEvent,
  MeasuringStrategy,
  PointerSensor,
  useDroppable,
  useSensor,
  useSensors,
} from '@dnd-kit/core';
import type { ReactNode } from 'react';
import { setDragging } from '../../store/explorerStore';
import { type DragContext, handleDragEnd, ROOT_PLACEHOLDER_ID } from './dragEnd';

// One object for the page's life: a new one on each render would give the drag context new
// sensors, and with them a new context value that renders every row's drag hook again.
const pointerOptions = { activationConstraint: { distance: 5 } };
// Rows come into view while a drag scrolls the tree area: their drop targets are measured
// as they appear, not only when the drag starts.
const measuring = { droppable: { strategy: MeasuringStrategy.Always } };

const dragStarted = (event: DragStartEvent) => {
  const id = Number(event.active.id);
  setDragging(Number.isFinite(id) ? id : null);
};
const dragStopped = () => setDragging(null);

export interface RootDropZoneProps {
  rootPath: string | null;
  dragContext: DragContext;
  /** Receives the zone's element, which holds the top-level rows. */
  zoneRef?: (el: HTMLDivElement | null) => void;
  children: ReactNode;
}

/**
 * The drag area around the top-level rows. A drag starts once the pointer has moved 5 px
 * with the primary button held (less is a click); the drop goes to the target whose centre
 * lies nearest the dragged row's centre. No keyboard dragging.
 */
export function RootDropZone({ rootPath, dragContext, zoneRef, children }: RootDropZoneProps) {
  const sensors = useSensors(useSensor(PointerSensor, pointerOptions));
  const onDragEnd = (event: DragEndEvent) => {
    dragStopped();
    void handleDragEnd(event, dragContext);
  };
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      measuring={measuring}
      onDragStart={dragStarted}
      onDragCancel={dragStopped}
      onDragEnd={onDragEnd}
    >
      <Zone id={rootPath ?? ROOT_PLACEHOLDER_ID} zoneRef={zoneRef}>
        {children}
      </Zone>
    </DndContext>
  );
}

interface ZoneProps {
  id: string;
  zoneRef?: (el: HTMLDivElement | null) => void;
  children: ReactNode;
}

function Zone({ id, zoneRef, children }: ZoneProps) {
  const { setNodeRef, isOver } = useDroppable({ id });
  const attach = (el: HTMLDivElement | null) => {
    setNodeRef(el);
    zoneRef?.(el);
  };
  return (
    <div ref={attach} className={isOver ? 'dnd-root-dropzone dnd-drop-target' : 'dnd-root-dropzone'}>
      {children}
    </div>
  );
}
