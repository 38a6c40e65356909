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
import { type ReactNode, useContext, useEffect, useRef } from 'react';
import { setDragging } from '../../store/explorerStore';
import { TreeViewportContext } from '../treeViewport';
import { type DragContext, handleDragEnd, ROOT_PLACEHOLDER_ID } from './dragEnd';
import { createEdgeScroller, type EdgeScroller } from './edgeScroll';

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

/**
 * The tree area's own scrolling while a row is dragged near its edges (the toolkit's is
 * off: its speed grows only linearly with the distance and stops at the edge).
 */
function useEdgeScroll(): { start: (event: DragStartEvent) => void; stop: () => void } {
  const viewport = useContext(TreeViewportContext);
  const running = useRef<{ scroller: EdgeScroller; off: () => void } | null>(null);
  const stop = () => {
    running.current?.scroller.stop();
    running.current?.off();
    running.current = null;
  };
  useEffect(() => stop, []);
  const start = (event: DragStartEvent) => {
    stop();
    const element = viewport?.get().element;
    if (!element) return;
    const scroller = createEdgeScroller(element);
    const onMove = (e: PointerEvent) => scroller.pointerAt(e.clientY);
    document.addEventListener('pointermove', onMove, true);
    running.current = { scroller, off: () => document.removeEventListener('pointermove', onMove, true) };
    const first = event.activatorEvent;
    if (first instanceof PointerEvent || first instanceof MouseEvent) scroller.pointerAt(first.clientY);
  };
  return { start, stop };
}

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
  const edgeScroll = useEdgeScroll();
  const onDragStart = (event: DragStartEvent) => {
    dragStarted(event);
    edgeScroll.start(event);
  };
  const onDragCancel = () => {
    edgeScroll.stop();
    dragStopped();
  };
  const onDragEnd = (event: DragEndEvent) => {
    edgeScroll.stop();
    dragStopped();
    void handleDragEnd(event, dragContext);
  };
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      measuring={measuring}
      autoScroll={false}
      onDragStart={onDragStart}
      onDragCancel={onDragCancel}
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
