// What a drop in the explorer means: a row dropped on a folder (its title, its row in the
// Manual order, or the root zone) moves into it; in the Manual order, a row dropped on a
// note row of its own folder takes that row's place.
import type { UniqueIdentifier } from '@dnd-kit/core';
import { moveNode, reorderChildren } from '../../api/commands';
import type { SortMode } from '../../api/types';
import { isWithin, samePath } from '../../rules/paths';
import { applyMove, applyReorder, childrenOf, getNode, refreshTree, treeChanged } from '../../store/treeStore';

/** Drop-target id of the root zone while the explorer has no root. */
export const ROOT_PLACEHOLDER_ID = '__explorer_root__';

export interface DragNode {
  path: string;
  is_dir: boolean;
  parent: string | null;
}

/** What a drop needs from the explorer, the tree store, the back end and the open note. */
export interface DragContext {
  currentOrder: SortMode | undefined;
  /** The ids of a parent's children, in the tree store's order. */
  siblingIds: (parent: string) => number[];
  nodeById: (id: number) => DragNode | undefined;
  applyReorder: (parent: string, ids: readonly number[]) => void;
  applyMove: (id: number, newParent: string) => void;
  reorderChildren: (parent: string, orderedIds: number[]) => Promise<unknown>;
  moveNode: (path: string, newParent: string) => Promise<string>;
  /** Runs `op` under the open note's path gate (the open note's `guardedMove`). */
  guardedMove: (path: string, op: () => Promise<string>) => Promise<string>;
  /** Shows node `id` moved from `from` to `to`, as the move's answer gave it. */
  moved: (id: number, from: string, to: string) => void;
  refreshTree: () => Promise<void>;
}

/** The part of the toolkit's drag-end event that a drop is judged by. */
export interface DragEnd {
  active: { id: UniqueIdentifier };
  over: { id: UniqueIdentifier } | null;
}

/** Works out what the drop means and does it. Resolves when the drop's commands answered. */
export async function handleDragEnd(event: DragEnd, ctx: DragContext): Promise<void> {
  const draggedId = Number(event.active.id);
  if (!Number.isFinite(draggedId) || !event.over) return;
  const dragged = ctx.nodeById(draggedId);
  if (!dragged) return;
  const oldParent = dragged.parent;

  let destination: string | null;
  let anchor: number | null = null;
  const overId = event.over.id;
  if (typeof overId === 'number') {
    if (overId === draggedId) return;
    const target = ctx.nodeById(overId);
    if (!target) return;
    if (target.is_dir) {
      destination = target.path;
    } else {
      destination = target.parent;
      anchor = overId;
    }
  } else {
    destination = overId;
  }
  // The placeholder names no folder: without a root there is nothing to move into.
  if (!destination || destination === ROOT_PLACEHOLDER_ID) return;

  // The root zone carries the root as it was given (maybe with "\"), nodes the normal form.
  if (samePath(destination, oldParent ?? '')) {
    if (ctx.currentOrder === 'Manual' && anchor !== null) {
      await reorderWithin(draggedId, anchor, oldParent ?? '', ctx);
    }
    return;
  }
  if (isWithin(destination, dragged.path)) return;
  await moveIntoFolder(draggedId, dragged.path, destination, ctx);
}

// Reorders go to the back end one after the other: the back end runs commands side by
// side, and two reorders of one folder sent back to back could be stored in the wrong
// order, the earlier one last.
let reorders: Promise<unknown> = Promise.resolve();

/** Puts the dragged row at the anchor's place among its siblings. */
export async function reorderWithin(
  draggedId: number,
  anchorId: number,
  parent: string,
  ctx: DragContext,
): Promise<void> {
  const ids = ctx.siblingIds(parent);
  const from = ids.indexOf(draggedId);
  const to = ids.indexOf(anchorId);
  if (from < 0 || to < 0) return;
  const next = ids.slice();
  next.splice(from, 1);
  next.splice(to, 0, draggedId);
  ctx.applyReorder(parent, next);
  const sent = reorders.then(() => ctx.reorderChildren(parent, next));
  reorders = sent.catch(() => undefined);
  try {
    // The optimistic order is the stored one now; nothing to re-read.
    await sent;
  } catch (err) {
    console.error('reorderChildren failed', err);
    await ctx.refreshTree().catch(() => {});
  }
}

/**
 * Moves the item into the destination folder. The open note's path gate holds its saves
 * while the move is in flight, so none lands under the old path, and the note follows the
 * new path afterwards.
 */
export async function moveIntoFolder(
  draggedId: number,
  source: string,
  destination: string,
  ctx: DragContext,
): Promise<void> {
  let to: string;
  try {
    to = await ctx.guardedMove(source, async () => {
      ctx.applyMove(draggedId, destination);
      return ctx.moveNode(source, destination);
    });
  } catch (err) {
    console.error('moveNode failed', err);
    await ctx.refreshTree().catch(() => {});
    return;
  }
  ctx.moved(draggedId, source, to);
}

/** What a drop in the explorer works on: the tree store and the back end's commands. */
export function treeDragContext(
  currentOrder: SortMode | undefined,
  guardedMove: DragContext['guardedMove'],
): DragContext {
  return {
    currentOrder,
    siblingIds: (parent) => childrenOf(parent).map((n) => n.id),
    nodeById: (id) => {
      const n = getNode(id);
      return n && { path: n.path, is_dir: n.is_dir, parent: n.parent };
    },
    applyReorder,
    applyMove,
    reorderChildren,
    moveNode,
    guardedMove,
    moved: (id, from, to) => treeChanged({ kind: 'move', from, to, rename: false, id }),
    refreshTree,
  };
}
