// Where the explorer's rows meet dragging. Drag and drop arrives after the page's first
// frame: until then the drag area stands as its empty element (the explorer is hidden
// then, and holds no rows before the tree has loaded), and from then on it holds the
// rows. The other slots are used only by rows, which are rendered only inside the drag
// area, so they always find drag and drop there.
import type { ReactNode } from 'react';
import { dndPart } from '../../parts/laterParts';
import { useLazyPart } from '../../parts/lazyPart';
import type { RowWrapperProps } from './dndPart';
import type { RootDropZoneProps } from './RootDropZone';

export type { RowWrapperProps } from './dndPart';

function dnd() {
  const part = dndPart.loaded.get();
  if (!part) throw new Error('[explorer] a row rendered before drag and drop arrived');
  return part;
}

/** The drag area around the top-level rows; empty until drag and drop has arrived. */
export function RootDropZone({ zoneRef, children, ...props }: RootDropZoneProps) {
  const part = useLazyPart(dndPart);
  if (!part) return <div ref={zoneRef} className="dnd-root-dropzone" />;
  return (
    <part.RootDropZone zoneRef={zoneRef} {...props}>
      {children}
    </part.RootDropZone>
  );
}

/** One list of siblings, in display order. */
export function SiblingList(props: { ids: number[]; manual: boolean; children: ReactNode }) {
  const { SiblingList: List } = dnd();
  return <List {...props} />;
}

/** The element around one row. */
export function RowWrapper(props: RowWrapperProps) {
  const { RowWrapper: Wrapper } = dnd();
  return <Wrapper {...props} />;
}

/** A folder title's drop target: its element ref and whether a dragged row is over it. */
export function useFolderDropTarget(path: string): {
  attach: (el: HTMLElement | null) => void;
  isOver: boolean;
} {
  return dnd().useFolderDropTarget(path);
}
