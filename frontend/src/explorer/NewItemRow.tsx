import { stripControlChars } from '../notes/titleRules';
import { FileIcon, FolderChevron } from './icons';
import { useEndsOnce } from './useEndsOnce';

export interface NewItemRowProps {
  creatingDir: boolean;
  newFileName: string;
  setNewFilename: (name: string) => void;
  commitNewFile: () => void;
  cancelNewFile: () => void;
}

/** The row in which the name of a new folder or note is typed; it commits once. */
export function NewItemRow(props: NewItemRowProps) {
  const ends = useEndsOnce(props.commitNewFile, props.cancelNewFile);
  return (
    <div
      className={`fileitem new-item-row ${props.creatingDir ? 'foldertitle' : 'file'}`}
      style={{ paddingLeft: '.5rem', height: '2rem' }}
    >
      {props.creatingDir ? <FolderChevron open={false} /> : <FileIcon />}
      <input
        className="fileitem folder-title"
        aria-label="New file name"
        autoFocus
        value={props.newFileName}
        onChange={(e) => props.setNewFilename(stripControlChars(e.target.value))}
        onKeyDown={ends.onKeyDown}
        onBlur={ends.onBlur}
        onClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => e.stopPropagation()}
      />
    </div>
  );
}
