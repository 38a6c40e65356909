// The trash as the Recently Deleted dialog shows it: the list, loaded afresh each time the
// dialog is shown, and the three things the dialog does with it.
import { useCallback, useEffect, useState } from 'react';
import { deleteTrashItem, listTrash, purgeTrash, restoreTrashItem } from '../api/commands';
import { ask } from '../api/shell';
import type { TrashItem } from '../api/types';

export interface TrashCallbacks {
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

export function useTrashList(shown: boolean, { onClose, onRestored, onChanged }: TrashCallbacks) {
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

  return { items, loading, restore, deleteForever, emptyTrash };
}
