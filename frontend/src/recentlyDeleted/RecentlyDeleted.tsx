import { useCallback, useEffect, useMemo, useState } from 'react';
import type { TrashItem } from '../api/types';
import { createTreeViewport } from '../explorer/treeViewport';
import { useListWindow } from '../explorer/useRowWindow';
import { formatAge, originalFolderLabel } from './labels';
import { type TrashCallbacks, useTrashList } from './useTrashList';

export interface RecentlyDeletedProps extends TrashCallbacks {
  /** Nothing is rendered while false; turning true loads the list. */
  shown: boolean;
}

/** The dialog over the trash: restore an item, delete one for good, or empty it all. */
export function RecentlyDeleted({ shown, onClose, onRestored, onChanged }: RecentlyDeletedProps) {
  const { items, loading, restore, deleteForever, emptyTrash } = useTrashList(shown, {
    onClose,
    onRestored,
    onChanged,
  });
  const [list] = useState(createTreeViewport);
  useEffect(() => () => list.attach(null), [list]);
  const attachList = useCallback(
    (el: HTMLDivElement | null) => {
      if (el !== list.get().element) list.attach(el);
    },
    [list],
  );
  if (!shown) return null;

  return (
    <div className="recently-deleted-backdrop" onClick={onClose}>
      <div
        className="recently-deleted"
        role="dialog"
        aria-label="Recently Deleted"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="recently-deleted-header">
          <span className="recently-deleted-title">Recently Deleted</span>
          <button type="button" className="recently-deleted-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="recently-deleted-list" ref={attachList}>
          {items.length === 0 && !loading ? (
            <div className="recently-deleted-empty">
              Nothing here — deleted notes appear for 30 days.
            </div>
          ) : (
            <TrashRows items={items} list={list} restore={restore} deleteForever={deleteForever} />
          )}
        </div>
        <div className="recently-deleted-footer">
          <span className="recently-deleted-note">Items are kept for 30 days.</span>
          <button
            type="button"
            className="recently-deleted-empty-btn"
            disabled={items.length === 0}
            onClick={() => void emptyTrash()}
          >
            Empty Trash
          </button>
        </div>
      </div>
    </div>
  );
}

const noneKept: readonly number[] = [];

function gap(key: string, height: number) {
  return <div key={key} aria-hidden="true" style={{ height }} />;
}

interface TrashRowsProps {
  items: readonly TrashItem[];
  list: ReturnType<typeof createTreeViewport>;
  restore: (item: TrashItem) => Promise<void>;
  deleteForever: (item: TrashItem) => Promise<void>;
}

/**
 * The items of the list, as the explorer renders its rows: only those in view and a few
 * more, with spacers of their height for the others.
 */
function TrashRows({ items, list, restore, deleteForever }: TrashRowsProps) {
  const each = useMemo(() => items.map(() => 0), [items]);
  const { anchor, lead, runs, spacer } = useListWindow(list, each, noneKept, '.recently-deleted-item', items);
  const rows = [<div key="lead" aria-hidden="true" ref={anchor} style={lead} />];
  runs.forEach((run, k) => {
    if (k > 0) rows.push(gap(`gap-${run.start}`, spacer(runs[k - 1]!.end, run.start)));
    for (const item of items.slice(run.start, run.end)) {
      rows.push(<TrashRow key={item.id} item={item} restore={restore} deleteForever={deleteForever} />);
    }
  });
  const last = runs.at(-1)?.end ?? 0;
  if (last < items.length) rows.push(gap('tail', spacer(last, items.length)));
  return <>{rows}</>;
}

function TrashRow({
  item,
  restore,
  deleteForever,
}: { item: TrashItem } & Pick<TrashRowsProps, 'restore' | 'deleteForever'>) {
  return (
    <div className="recently-deleted-item" data-id={item.id}>
      <div className="recently-deleted-item-main">
        <span className="recently-deleted-item-title">
          {item.kind === 'folder' ? `${item.title} (folder)` : item.title}
        </span>
        <span className="recently-deleted-item-folder">
          {originalFolderLabel(item.original_path)}
        </span>
        <span className="recently-deleted-item-time">{formatAge(item.deleted_at)}</span>
      </div>
      <div className="recently-deleted-item-actions">
        <button type="button" className="recently-deleted-restore" onClick={() => void restore(item)}>
          Restore
        </button>
        <button
          type="button"
          className="recently-deleted-forever"
          onClick={() => void deleteForever(item)}
        >
          Delete Forever
        </button>
      </div>
    </div>
  );
}
