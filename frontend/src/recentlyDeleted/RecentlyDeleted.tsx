import { useCallback, useEffect, useState } from 'react';
import { deleteTrashItem, listTrash, purgeTrash, restoreTrashItem } from '../api/commands';
import type { TrashItem } from '../api/types';
import { ask } from '../platform/dialog';
import { formatAge, originalFolderLabel } from './labels';

export interface RecentlyDeletedProps {
  /** Nothing is rendered while false; turning true loads the list. */
  shown: boolean;
  onClose(): void;
  /** An item came back: its path now and its kind. */
  onRestored(path: string, kind: TrashItem['kind']): unknown;
  /** The trash or the tree changed. */
  onChanged(): unknown;
}

const TAG = '[RecentlyDeleted]';

// The shell's callbacks are started and not awaited; a rejection is theirs to report,
// but must not go unhandled.
function start(callback: () => unknown): void {
  try {
    const result = callback();
    if (result instanceof Promise) result.catch((err: unknown) => console.error(TAG, err));
  } catch (err) {
    console.error(TAG, err);
  }
}

async function confirmed(message: string, title: string): Promise<boolean> {
  try {
    return await ask(message, { title, kind: 'warning' });
  } catch (err) {
    console.error(`${TAG} question failed`, err);
    return false;
  }
}

/** The dialog over the trash: restore an item, delete one for good, or empty it all. */
export function RecentlyDeleted({ shown, onClose, onRestored, onChanged }: RecentlyDeletedProps) {
  const [items, setItems] = useState<TrashItem[]>([]);
  const [loading, setLoading] = useState(false);

  const [wasShown, setWasShown] = useState(false);

  // Replaces the list with the trash's answer; the caller has set the loading flag.
  const fetchList = useCallback(
    () =>
      listTrash()
        .then(
          (answer) => setItems(answer),
          (err: unknown) => {
            console.error(`${TAG} listTrash failed`, err);
            setItems([]);
          },
        )
        .finally(() => setLoading(false)),
    [],
  );

  const load = () => {
    setLoading(true);
    return fetchList();
  };

  // Each time the dialog is shown the list is loaded afresh: the flag is set as it shows,
  // the answer arrives later.
  if (shown !== wasShown) {
    setWasShown(shown);
    if (shown) setLoading(true);
  }
  useEffect(() => {
    if (shown) void fetchList();
  }, [shown, fetchList]);

  if (!shown) return null;

  const restore = async (item: TrashItem) => {
    let path: string;
    try {
      path = await restoreTrashItem(item.id);
    } catch (err) {
      console.error(`${TAG} restore failed`, err);
      await load();
      return;
    }
    start(onChanged);
    start(() => onRestored(path, item.kind));
    onClose();
  };

  const deleteForever = async (item: TrashItem) => {
    const message = `Permanently delete "${item.title}"? This cannot be undone.`;
    if (!(await confirmed(message, 'Delete Forever'))) return;
    try {
      await deleteTrashItem(item.id);
      start(onChanged);
    } catch (err) {
      console.error(`${TAG} delete forever failed`, err);
    }
    await load();
  };

  const emptyTrash = async () => {
    const message = 'Permanently delete all items in the trash? This cannot be undone.';
    if (!(await confirmed(message, 'Empty Trash'))) return;
    try {
      await purgeTrash(true);
      start(onChanged);
    } catch (err) {
      console.error(`${TAG} empty trash failed`, err);
    }
    await load();
  };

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
        <div className="recently-deleted-list">
          {items.length === 0 && !loading ? (
            <div className="recently-deleted-empty">
              Nothing here — deleted notes appear for 30 days.
            </div>
          ) : (
            items.map((item) => (
              <div key={item.id} className="recently-deleted-item" data-id={item.id}>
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
            ))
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
