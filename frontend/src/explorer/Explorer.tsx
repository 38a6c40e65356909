import { type MouseEvent, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Folder, FolderPlus, Trash2 } from 'react-feather';
import { SORT_MODES, type SortMode } from '../api/types';
import { useRightClick } from '../menus/useRightClick';
import { useNote } from '../notes/noteContext';
import { samePath } from '../rules/paths';
import { openRecentlyDeleted } from '../store/recentlyDeletedStore';
import { DropDown } from '../settings/DropDown';
import { SettingsButton } from '../settings/SettingsButton';
import { SettingsMenu } from '../settings/SettingsMenu';
import { useDisplaySetting } from '../settings/useDisplaySettings';
import {
  changeOrder,
  chooseRoot,
  setSettingsShown,
  startNewItem,
  useExplorer,
  type ExplorerState,
} from '../store/explorerStore';
import { changeExplorer, usePanels } from '../store/panelStore';
import { subscribeTree } from '../store/treeStore';
import { useChildren } from '../store/useChildren';
import { treeDragContext } from './dnd/dragEnd';
import { RootDropZone } from './dnd/slots';
import { FilePlusIcon } from './icons';
import { NewItemRow } from './NewItemRow';
import { RowList } from './RowList';
import { createTreeViewport, TreeViewportContext } from './treeViewport';
import { useRowAnimations } from './useRowAnimations';

// The new-item row's folder when it is the root (named in either separator form).
const rootNewItem = (state: ExplorerState) =>
  state.newItem !== null && samePath(state.newItem.parent, state.root) ? state.newItem.parent : null;

const chooseOrder = (mode: SortMode) => void changeOrder(mode);

/** The sidebar at the left edge: the tree of the explorer root and its buttons. */
export function Explorer() {
  const root = useExplorer((state) => state.root);
  const settingsShown = useExplorer((state) => state.settingsShown);
  const order = useExplorer((state) => state.order);
  const newItemAtRoot = useExplorer(rootNewItem);
  const explorerShown = usePanels((state) => state.explorerShown);
  const activeTheme = useDisplaySetting('activeTheme');
  const files = useChildren(root);
  const { guardedMove } = useNote();
  const rightClick = useRightClick();
  const treeArea = useRef<HTMLDivElement | null>(null);
  const rows = useRowAnimations(activeTheme, treeArea);
  const [viewport] = useState(createTreeViewport);
  useEffect(() => () => viewport.attach(null), [viewport]);
  // A change of the tree can move a list of rows without resizing anything (an open
  // folder reordered past another): the lists measure where they are again.
  useEffect(() => subscribeTree(viewport.layoutMoved), [viewport]);
  // One function for the explorer's life: a new one on each render would detach the
  // tree area and attach it again, and every list of rows would measure itself anew.
  const attachTreeArea = useCallback(
    (el: HTMLDivElement | null) => {
      treeArea.current = el;
      if (el !== viewport.get().element) viewport.attach(el);
    },
    [viewport],
  );

  const orderOptions = useMemo(() => SORT_MODES.filter((mode) => mode !== order), [order]);
  const dragContext = treeDragContext(order, guardedMove);

  const openTrash = () => {
    if (settingsShown) setSettingsShown(false);
    openRecentlyDeleted();
  };

  const newItem = (isDir: boolean) => {
    if (settingsShown) setSettingsShown(false);
    else startNewItem(isDir);
  };

  const onTreeContextMenu = (e: MouseEvent) => rightClick(e, 'fileexplorer');
  const fileButton = `fileButton sideButton button mediumButton${settingsShown ? '' : ' filebuttonShown'}`;

  return (
    <div
      id="explorerDetector"
      onMouseEnter={() => {
        changeExplorer(true, 0);
        rows.play('entrance');
      }}
      onMouseLeave={() => {
        changeExplorer(false, 0);
        rows.play('exit');
      }}
    >
      <div className={`explorer ${explorerShown ? 'explorer-shown' : 'explorer-hidden'}`}>
        <nav className="nav topNav">
          <button
            id="folder-button"
            type="button"
            className="button sideButton mediumButton"
            onClick={() => void chooseRoot()}
          >
            <Folder className="feathernav feather-folder" aria-hidden="true" />
          </button>
          <button
            id="trashbutton"
            type="button"
            className="button sideButton mediumButton"
            aria-label="Recently Deleted"
            title="Recently Deleted"
            onClick={openTrash}
          >
            <Trash2 className="feathernav feather-trash" aria-hidden="true" />
          </button>
          <SettingsButton settingsShown={settingsShown} setSettingsShown={setSettingsShown} />
        </nav>
        <nav className={`nav middleNav${settingsShown ? ' settingsShown' : ''}`}>
          <SettingsMenu />
          <div className="fileexplorer" ref={attachTreeArea} onContextMenu={onTreeContextMenu}>
            <DropDown
              selectionFunc={chooseOrder}
              currentSelection={order}
              selectionOptions={orderOptions}
              settingTitle="Sort"
              isCentered
            />
            <TreeViewportContext.Provider value={viewport}>
              <RootDropZone rootPath={root} dragContext={dragContext} zoneRef={viewport.observeContent}>
                <RowList nodes={files} topLevel registerWrapper={rows.registerWrapper} />
              </RootDropZone>
            </TreeViewportContext.Provider>
            {newItemAtRoot !== null && <NewItemRow parent={newItemAtRoot} />}
          </div>
        </nav>
        <nav className="nav bottomNav">
          <button id="folderplus-button" type="button" className={fileButton} onClick={() => newItem(true)}>
            <FolderPlus className="feathernav feather-folder-plus" aria-hidden="true" />
          </button>
          <button id="fileplus-button" type="button" className={fileButton} onClick={() => newItem(false)}>
            <FilePlusIcon CLASSNAME="feathernav feather-file-plus" />
          </button>
        </nav>
      </div>
    </div>
  );
}
