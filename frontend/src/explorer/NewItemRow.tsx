import { useNote } from '../notes/noteContext';
import { closeNewItem, commitNewItem, typeNewItemName, useExplorer } from '../store/explorerStore';
import { FileIcon, FolderChevron } from './icons';
import { useEndsOnce } from './useEndsOnce';

/** The row in which the name of a new folder or note under `parent` is typed; it commits once. */
export function NewItemRow({ parent }: { parent: string }) {
  const isDir = useExplorer((state) => state.newItem?.isDir ?? false);
  const name = useExplorer((state) => state.newItem?.name ?? '');
  const note = useNote();
  const ends = useEndsOnce(() => void commitNewItem(parent, note), closeNewItem);
  return (
    <div
      className={`fileitem new-item-row ${isDir ? 'foldertitle' : 'file'}`}
      style={{ paddingLeft: '.5rem', height: '2rem' }}
    >
      {isDir ? <FolderChevron open={false} /> : <FileIcon />}
      <input
        className="fileitem folder-title"
        aria-label="New file name"
        autoFocus
        value={name}
        onChange={(e) => typeNewItemName(e.target.value)}
        onKeyDown={ends.onKeyDown}
        onBlur={ends.onBlur}
        onClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => e.stopPropagation()}
      />
    </div>
  );
}
