// The item icons of the context menus: 24 x 24 outline drawings, stroke width 1.5.
import { Clipboard, Edit, FilePlus, FolderPlus, Trash2 } from 'react-feather';

const iconProps = { size: 24, strokeWidth: 1.5, className: 'feathercontext' } as const;

export const ClipboardIcon = () => <Clipboard {...iconProps} />;
export const TrashIcon = () => <Trash2 {...iconProps} />;
export const FolderPlusIcon = () => <FolderPlus {...iconProps} />;
export const FilePlusIcon = () => <FilePlus {...iconProps} />;
export const RenameIcon = () => <Edit {...iconProps} />;

/** A clock face whose rim ends in a counter-clockwise arrow. */
export function RestoreIcon() {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={24}
      height={24}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      className="feathercontext"
    >
      <path d="M3.5 12a8.5 8.5 0 1 0 2.5-6" />
      <polyline points="6 2 6 6 10 6" />
      <polyline points="12 7.5 12 12 15 14" />
    </svg>
  );
}
