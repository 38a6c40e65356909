import type { NoteNode } from '../api/types';
import type { RightClick } from './types';

/** What every folder row receives besides its node; nested rows receive the same. */
export interface RowProps {
  onFileClick: (node: NoteNode) => void;
  /** Makes the given folder the active one (the empty text: none) and clears the highlight. */
  onFolderSelect: (path: string) => void;
  selectedFilePath: string | null;
  activeFolderPath: string | null;
  explorerFolder: string | null;
  handleRightClick: RightClick;
  creatingFileParent: string | null;
  newFileName: string;
  setNewFilename: (name: string) => void;
  commitNewFile: (parent: string) => void;
  cancelNewFile: () => void;
  creatingDir: boolean;
  /** The Manual sort order is on. */
  manual: boolean;
  editingFolderPath: string | null;
  editingFolderName: string;
  setEditingFolderName: (name: string) => void;
  renameFolderInvalid: boolean;
  testRenameFolder: (name: string) => void;
  commitRenameFolder: (path: string) => void;
  cancelRenameFolder: () => void;
}
