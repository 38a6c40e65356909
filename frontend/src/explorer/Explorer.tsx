import { type MouseEvent, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Folder, FolderPlus, Trash2 } from 'react-feather';
import { moveNode, renameFolder, reorderChildren } from '../api/commands';
import type { NoteNode, SortMode } from '../api/types';
import { parentOf, samePath } from '../notes/paths';
import { clearRenameFailure, reportRenameFailure } from '../notes/saveProblems';
import { open as openDialog } from '../platform/dialog';
import { DropDown } from '../settings/DropDown';
import { SettingsButton } from '../settings/SettingsButton';
import { SettingsToggle } from '../settings/SettingsToggle';
import { applyMove, applyReorder, childrenOf, getNode, loadRoot, refreshTree } from '../store/treeStore';
import type { DragContext } from './dnd/dragEnd';
import { RootDropZone } from './dnd/slots';
import { isValidFolderName, lastSegment } from './folderNames';
import { FilePlusIcon } from './icons';
import { commitNewItem, errorMessage } from './newItem';
import { NewItemRow } from './NewItemRow';
import type { RowProps } from './rowProps';
import { RowList } from './RowList';
import type { RightClick } from './types';
import { useRowAnimations } from './useRowAnimations';

export interface ExplorerProps {
  /** The children of the explorer root, in the tree store's order. */
  files: readonly NoteNode[];
  explorerFolder: string | null;
  setExplorerFolder: (path: string) => void;
  activeFolderPath: string | null;
  setActiveFolderPath: (path: string | null) => void;
  /** Opens a note and focuses the editor; rejects when the note cannot be opened. */
  changeContent: (path: string) => Promise<void>;
  explorerShown: boolean;
  changeExplorer: (show: boolean, priority: number) => boolean;
  /** Shows the explorer at priority 0 whatever priority was set last. */
  releaseExplorer: () => void;
  handleRightClick: RightClick;
  createFileFolder: (isDir: boolean, parent?: string) => void;
  creatingDir: boolean;
  creatingFileParent: string | null;
  setCreatingFileParent: (parent: string | null) => void;
  newFileName: string;
  setNewFilename: (name: string) => void;
  editingFolderPath: string | null;
  setEditingFolderPath: (path: string | null) => void;
  currentOrder: SortMode | undefined;
  change_order: (mode: SortMode) => void;
  orderOptions: readonly SortMode[];
  settingsShown: boolean;
  setSettingsShown: (shown: boolean) => void;
  spellCheckOn: boolean;
  toggleSpellCheck: () => void;
  isDark: boolean;
  setDarkMode: () => void;
  smoothEnabled: boolean;
  toggleSmooth: () => void;
  activeTheme: string;
  themeOptions: readonly string[];
  changeTheme: (key: string) => void;
  autoResizeTitle: () => void;
  /** Runs `op`, which gives `path` a new place or name, under the open note's path gate. */
  guardedMove: (path: string, op: () => Promise<string>) => Promise<string>;
  openRecentlyDeleted: () => void;
}

/** The sidebar at the left edge: the tree of the explorer root and its buttons. */
export function Explorer(props: ExplorerProps) {
  const {
    explorerFolder,
    setActiveFolderPath,
    changeContent,
    autoResizeTitle,
    settingsShown,
    setSettingsShown,
    setCreatingFileParent,
    setNewFilename,
    setEditingFolderPath,
  } = props;
  const [selectedFilePath, setSelectedFilePath] = useState<string | null>(null);
  const [editingFolderName, setEditingFolderName] = useState('');
  const [renameFolderInvalid, setRenameFolderInvalid] = useState(false);
  const treeArea = useRef<HTMLDivElement>(null);
  const rows = useRowAnimations(props.activeTheme, treeArea);

  // A rename starts from the folder's current name.
  const [renameFor, setRenameFor] = useState<string | null>(null);
  if (props.editingFolderPath !== renameFor) {
    setRenameFor(props.editingFolderPath);
    setEditingFolderName(props.editingFolderPath ? lastSegment(props.editingFolderPath) : '');
    setRenameFolderInvalid(false);
  }

  const onFileClick = (node: NoteNode) => {
    changeContent(node.path).catch((err: unknown) =>
      console.error('[explorer] failed to open note', node.path, err),
    );
    setTimeout(autoResizeTitle, 10);
    setSelectedFilePath(node.path);
    setActiveFolderPath(node.parent ?? parentOf(node.path));
  };

  const onFolderSelect = (path: string) => {
    setActiveFolderPath(path);
    setSelectedFilePath(null);
  };

  const cancelNewFile = () => {
    setCreatingFileParent(null);
    setNewFilename('');
  };

  const commitNewFile = (parent: string) => {
    void commitNewItem(props.creatingDir, parent, props.newFileName, {
      changeContent,
      onNoteOpened: (path) => {
        setSelectedFilePath(path);
        setActiveFolderPath(parent);
        setTimeout(autoResizeTitle, 10);
      },
      close: cancelNewFile,
    });
  };

  const cancelRenameFolder = () => {
    setEditingFolderPath(null);
    setEditingFolderName('');
    setRenameFolderInvalid(false);
  };

  const testRenameFolder = (name: string) => setRenameFolderInvalid(!isValidFolderName(name));

  const commitRenameFolder = async (path: string) => {
    const newName = editingFolderName.trim();
    if (newName === '' || newName === lastSegment(path) || !isValidFolderName(newName)) {
      cancelRenameFolder();
      return;
    }
    try {
      await props.guardedMove(path, () => renameFolder(path, newName));
      clearRenameFailure();
    } catch (err) {
      console.error('renameFolder failed', errorMessage(err) || err);
      reportRenameFailure(err);
    }
    try {
      await refreshTree();
    } catch (err) {
      console.error('[explorer] tree refresh after rename failed', err);
    } finally {
      cancelRenameFolder();
    }
  };

  const chooseFolder = async () => {
    if (settingsShown) {
      setSettingsShown(false);
      return;
    }
    if (!props.changeExplorer(true, 2)) return;
    let chosen: string | null = null;
    try {
      chosen = await openDialog({ directory: true });
    } catch (err) {
      console.error('[explorer] folder dialog failed', err);
    } finally {
      props.releaseExplorer();
    }
    if (!chosen) return;
    props.setExplorerFolder(chosen);
    setActiveFolderPath(chosen);
    try {
      await loadRoot(chosen);
    } catch (err) {
      console.error('folder-pick tree load failed', err);
    }
  };

  const openTrash = () => {
    if (settingsShown) setSettingsShown(false);
    props.openRecentlyDeleted();
  };

  const newItem = (isDir: boolean) => {
    if (settingsShown) setSettingsShown(false);
    else props.createFileFolder(isDir);
  };

  const onTreeContextMenu = (e: MouseEvent) => props.handleRightClick(e, 'fileexplorer');

  // The rows receive handlers that keep their identity and call the newest ones, so a
  // change of the explorer's state renders again only the rows it concerns.
  const rowHandlers = {
    onFileClick,
    onFolderSelect,
    commitNewFile,
    cancelNewFile,
    testRenameFolder,
    commitRenameFolder: (path: string) => void commitRenameFolder(path),
    cancelRenameFolder,
  };
  const latestRowHandlers = useRef(rowHandlers);
  useLayoutEffect(() => {
    latestRowHandlers.current = rowHandlers;
  });
  const stableRowHandlers = useMemo(() => {
    const call = latestRowHandlers;
    return {
      onFileClick: (node: NoteNode) => call.current.onFileClick(node),
      onFolderSelect: (path: string) => call.current.onFolderSelect(path),
      commitNewFile: (parent: string) => call.current.commitNewFile(parent),
      cancelNewFile: () => call.current.cancelNewFile(),
      testRenameFolder: (name: string) => call.current.testRenameFolder(name),
      commitRenameFolder: (path: string) => call.current.commitRenameFolder(path),
      cancelRenameFolder: () => call.current.cancelRenameFolder(),
    };
  }, []);

  const rowProps: RowProps = {
    ...stableRowHandlers,
    selectedFilePath,
    activeFolderPath: props.activeFolderPath,
    explorerFolder,
    handleRightClick: props.handleRightClick,
    creatingFileParent: props.creatingFileParent,
    newFileName: props.newFileName,
    setNewFilename,
    creatingDir: props.creatingDir,
    manual: props.currentOrder === 'Manual',
    editingFolderPath: props.editingFolderPath,
    editingFolderName,
    setEditingFolderName,
    renameFolderInvalid,
  };

  const dragContext: DragContext = {
    currentOrder: props.currentOrder,
    siblingIds: (parent) => childrenOf(parent).map((n) => n.id),
    nodeById: (id) => {
      const n = getNode(id);
      return n && { path: n.path, is_dir: n.is_dir, parent: n.parent };
    },
    applyReorder,
    applyMove,
    reorderChildren,
    moveNode,
    guardedMove: props.guardedMove,
    refreshTree,
  };

  const toggles: [string, () => void, boolean][] = [
    ['Spellcheck', props.toggleSpellCheck, props.spellCheckOn],
    ['Dark mode', props.setDarkMode, props.isDark],
    ['Smooth caret', props.toggleSmooth, props.smoothEnabled],
  ];

  const rootRow = props.creatingFileParent !== null && samePath(props.creatingFileParent, explorerFolder);
  const fileButton = `fileButton sideButton button mediumButton${settingsShown ? '' : ' filebuttonShown'}`;

  return (
    <div
      id="explorerDetector"
      onMouseEnter={() => {
        props.changeExplorer(true, 0);
        rows.play('entrance');
      }}
      onMouseLeave={() => {
        props.changeExplorer(false, 0);
        rows.play('exit');
      }}
    >
      <div className={`explorer ${props.explorerShown ? 'explorer-shown' : 'explorer-hidden'}`}>
        <nav className="nav topNav">
          <button
            id="folder-button"
            type="button"
            className="button sideButton mediumButton"
            onClick={() => void chooseFolder()}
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
          <div className="settingsmenu">
            {toggles.map(([title, flip, on]) => (
              <SettingsToggle key={title} passedtoggleFunc={flip} toggleState={on} settingTitle={title} />
            ))}
            <DropDown
              selectionFunc={props.changeTheme}
              currentSelection={props.activeTheme}
              selectionOptions={props.themeOptions}
              settingTitle="Theme"
            />
          </div>
          <div className="fileexplorer" ref={treeArea} onContextMenu={onTreeContextMenu}>
            <DropDown
              selectionFunc={props.change_order}
              currentSelection={props.currentOrder}
              selectionOptions={props.orderOptions}
              settingTitle="Sort"
              isCentered
            />
            <RootDropZone rootPath={explorerFolder} dragContext={dragContext}>
              <RowList
                nodes={props.files}
                topLevel
                registerWrapper={rows.registerWrapper}
                {...rowProps}
              />
            </RootDropZone>
            {rootRow && props.creatingFileParent !== null && (
              <NewItemRow
                creatingDir={props.creatingDir}
                newFileName={props.newFileName}
                setNewFilename={setNewFilename}
                commitNewFile={() => commitNewFile(props.creatingFileParent ?? '')}
                cancelNewFile={cancelNewFile}
              />
            )}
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
