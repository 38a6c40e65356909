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
