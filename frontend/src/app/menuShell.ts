// What an opened context menu acts through: the values of its opening, the explorer's and
// the panels' actions, and the open note. `App` hands this builder down to the menus
// through `MenuShellContext`.
import { startup } from './startup';
import type { OpenNote } from '../notes/createOpenNote';
import { beginRename, setActiveFolder, startNewItem } from '../store/explorerStore';
import { setExplorerLocked, setToolbarLocked } from '../store/panelStore';
import type { MenuShell } from '../menus/menuActions';
import { closeMenuOpening, type MenuOpening } from '../menus/menuStore';

export function menuShell(opening: MenuOpening, note: OpenNote): MenuShell {
  return {
    activeFolderPath: opening.activeFolder,
    setActiveFolderPath: setActiveFolder,
    createFileFolder: startNewItem,
    beginRenameFolder: beginRename,
    startup: (folder) => startup(folder, note.changeContent),
    closeRightClick: () => closeMenuOpening(opening.key),
    setExplorerLocked,
    setToolbarLocked,
    openPathAtOpening: opening.openPath,
    note,
  };
}
