import type { Editor } from '@tiptap/react';
import { type ReactNode, useEffect, useState } from 'react';
import { ColorWheel } from './ColorWheel';
import { ContextMenu, type MenuItem } from './ContextMenu';
import {
  ClipboardIcon,
  FilePlusIcon,
  FolderPlusIcon,
  RenameIcon,
  RestoreIcon,
  TrashIcon,
} from './icons';
import {
  copyContent,
  copyTitle,
  type MenuShell,
  moveFolderToTrash,
  moveNoteToTrash,
  rowPathNow,
  setRowAccent,
  setSelectionColor,
} from './menuActions';
import type { MenuOpening } from './menuStore';

export interface RightClickMenuProps {
  opening: MenuOpening;
  /** What the menu's actions act through, fixed for the opening. */
  shell: MenuShell;
  editor: Editor | null;
}

/** The last segment of a path: after the last "/", or after the last "\" without any "/". */
export function lastSegment(path: string): string {
  const slash = path.lastIndexOf('/');
  return path.slice((slash >= 0 ? slash : path.lastIndexOf('\\')) + 1);
}

/** A note's file name without its extension, as the note menu's title shows it. */
export function noteMenuTitle(path: string): string {
  const name = lastSegment(path);
  const ext = name.lastIndexOf('.penm');
  return ext >= 0 ? name.slice(0, ext) : name;
}

type Locks = 'explorer' | 'unchanged' | 'toolbar-unlocked' | 'unlocked';

interface MenuSpec {
  title: string;
  items: MenuItem[];
  onSelectColor?: (title: string) => void;
}

function run(action: Promise<void>, label: string): void {
  action.catch((err: unknown) => console.error(`[RightClickMenu] ${label} failed`, err));
}

function item(svg: ReactNode, label: string, action: () => Promise<void> | void, customClass?: string): MenuItem {
  return {
    svg,
    label,
    customClass,
    action: () => {
      const result = action();
      if (result) run(result, label);
    },
  };
}

/** "New Folder" and "New File": the explorer's new-item row under `parent`. */
function newItemEntries(parent: string | undefined, shell: MenuShell): MenuItem[] {
  return [true, false].map((isDir) =>
    item(isDir ? <FolderPlusIcon /> : <FilePlusIcon />, isDir ? 'New Folder' : 'New File', () => {
      shell.createFileFolder(isDir, parent);
      shell.closeRightClick();
    }),
  );
}

/** The menu for a target, and what it does with the panel locks; null menu: none shows. */
export function chooseMenu({ opening, shell, editor }: RightClickMenuProps): {
  menu: MenuSpec | null;
  locks: Locks;
} {
  const { kind: type, target: path } = opening;
  if (type === 'file' && path) {
    return {
      locks: 'explorer',
      menu: {
        title: noteMenuTitle(path),
        items: [
          item(<ClipboardIcon />, 'Copy Title', () => copyTitle(path, shell)),
          item(<ClipboardIcon />, 'Copy Content', () => copyContent(path, shell)),
          item(<RestoreIcon />, 'Restore Previous Version', async () => {
            // The flow asks and reports on its own; the menu stays open until it ends.
            await shell.note.onRestorePreviousVersion(await rowPathNow(path, shell));
            shell.closeRightClick();
          }),
          item(<TrashIcon />, 'Move to Trash', () => moveNoteToTrash(path, shell)),
        ],
        onSelectColor: (title) => run(setRowAccent(path, title, shell), 'setAccent'),
      },
    };
  }
  if (type === 'folder' && path) {
    return {
      locks: 'explorer',
      menu: {
        title: lastSegment(path),
        items: [
          ...newItemEntries(path, shell),
          item(<RenameIcon />, 'Rename Folder', () => {
            shell.beginRenameFolder(path);
            shell.closeRightClick();
          }),
          item(<TrashIcon />, 'Move to Trash', () => moveFolderToTrash(path, shell), 'trash'),
        ],
        onSelectColor: (title) => run(setRowAccent(path, title, shell), 'setAccent'),
      },
    };
  }
  if (type === 'fileexplorer') {
    return {
      locks: 'explorer',
      menu: { title: 'Files', items: newItemEntries(shell.activeFolderPath ?? undefined, shell) },
    };
  }
  if (type === 'noteeditor' && editor) {
    return {
      locks: 'unchanged',
      menu: {
        title: 'Note',
        items: [],
        onSelectColor: (title) => setSelectionColor(editor, title, shell),
      },
    };
  }
  if (type.startsWith('format ')) return { locks: 'toolbar-unlocked', menu: null };
  return { locks: 'unlocked', menu: null };
}

/**
 * The context menu of one right-click, mounted while it is open and keyed by its opening:
 * it keeps what it was opened with.
 */
export function RightClickMenu(props: RightClickMenuProps) {
  // Chosen once: the menu keeps what it was opened with.
  const [{ menu, locks }] = useState(() => chooseMenu(props));
  const { setExplorerLocked, setToolbarLocked } = props.shell;

  useEffect(() => {
    if (locks === 'explorer') setExplorerLocked(true);
    if (locks === 'toolbar-unlocked' || locks === 'unlocked') setToolbarLocked(false);
    if (locks === 'unlocked') setExplorerLocked(false);
  }, [locks, setExplorerLocked, setToolbarLocked]);

  const [{ x, y }] = useState(() => props.opening);
  if (!menu) return null;
  return (
    <ContextMenu
      options={menu.items}
      title={menu.title}
      x={x}
      y={y}
      color_wheel={menu.onSelectColor ? <ColorWheel onSelectColor={menu.onSelectColor} /> : undefined}
    />
  );
}
