// Test host for the explorer: keeps the state `App` keeps for it, with real setters, and
// reports that state after every render.
import { render } from '@testing-library/react';
import { useEffect, useRef, useState } from 'react';
import { vi } from 'vitest';
import type { NoteNode, SortMode } from '../api/types';
import { SORT_MODES } from '../api/types';
import { useChildren } from '../store/useChildren';
import { Explorer, type ExplorerProps } from './Explorer';
import { createFileFolder } from './newItem';

export interface HostState {
  explorerFolder: string | null;
  activeFolderPath: string | null;
  creatingFileParent: string | null;
  creatingDir: boolean;
  newFileName: string;
  editingFolderPath: string | null;
  settingsShown: boolean;
  explorerShown: boolean;
  explorerPriority: number;
}

export interface HostOptions {
  root: string;
  currentOrder?: SortMode;
  activeTheme?: string;
  overrides?: Partial<ExplorerProps>;
}

export interface Host {
  state: HostState;
  changeContent: ReturnType<typeof vi.fn<(path: string) => Promise<void>>>;
  guardedMove: ReturnType<typeof vi.fn<ExplorerProps['guardedMove']>>;
  openRecentlyDeleted: ReturnType<typeof vi.fn<() => void>>;
  handleRightClick: ReturnType<typeof vi.fn<ExplorerProps['handleRightClick']>>;
  /** Set from outside, as the folder's context menu does. */
  beginRenameFolder: (path: string) => void;
  setSettingsShown: (shown: boolean) => void;
  setActiveTheme: (key: string) => void;
}

export function renderExplorer(options: HostOptions) {
  const host: Host = {
    state: undefined as unknown as HostState,
    // Opening a note moves the focus into the editor.
    changeContent: vi.fn(async () => {
      document.getElementById('editor-stand-in')?.focus();
    }),
    guardedMove: vi.fn((_path: string, op: () => Promise<string>) => op()),
    openRecentlyDeleted: vi.fn(),
    handleRightClick: vi.fn(),
    beginRenameFolder: () => {},
    setSettingsShown: () => {},
    setActiveTheme: () => {},
  };

  function Host() {
    const [explorerFolder, setExplorerFolder] = useState<string | null>(options.root);
    const [activeFolderPath, setActiveFolderPath] = useState<string | null>(null);
    const [creatingDir, setCreatingDir] = useState(false);
    const [creatingFileParent, setCreatingFileParent] = useState<string | null>(null);
    const [newFileName, setNewFilename] = useState('');
    const [editingFolderPath, setEditingFolderPath] = useState<string | null>(null);
    const [settingsShown, setSettingsShown] = useState(false);
    const [explorerShown, setExplorerShown] = useState(false);
    const [activeTheme, setActiveTheme] = useState(options.activeTheme ?? 'Default');
    const priority = useRef(0);
    const [explorerPriority, setExplorerPriority] = useState(0);
    const files: readonly NoteNode[] = useChildren(explorerFolder);
    const order = options.currentOrder ?? 'Alphabetical';

    const changeExplorer = (show: boolean, p: number) => {
      if (p < priority.current) return false;
      priority.current = p;
      setExplorerPriority(p);
      setExplorerShown(show);
      return true;
    };
    const releaseExplorer = () => {
      priority.current = 0;
      setExplorerPriority(0);
      setExplorerShown(true);
    };

    useEffect(() => {
      host.state = {
        explorerFolder,
        activeFolderPath,
        creatingFileParent,
        creatingDir,
        newFileName,
        editingFolderPath,
        settingsShown,
        explorerShown,
        explorerPriority,
      };
    });
    useEffect(() => {
      host.beginRenameFolder = setEditingFolderPath;
      host.setSettingsShown = setSettingsShown;
      host.setActiveTheme = setActiveTheme;
    }, []);

    return (
      <>
        <Explorer
          files={files}
          explorerFolder={explorerFolder}
          setExplorerFolder={setExplorerFolder}
          activeFolderPath={activeFolderPath}
          setActiveFolderPath={setActiveFolderPath}
          changeContent={host.changeContent}
          explorerShown={explorerShown}
          changeExplorer={changeExplorer}
          releaseExplorer={releaseExplorer}
          handleRightClick={host.handleRightClick}
          createFileFolder={(isDir, parent) =>
            createFileFolder(
              isDir,
              parent,
              { activeFolderPath, explorerFolder },
              { setCreatingDir, setCreatingFileParent, setNewFilename },
            )
          }
          creatingDir={creatingDir}
          creatingFileParent={creatingFileParent}
          setCreatingFileParent={setCreatingFileParent}
          newFileName={newFileName}
          setNewFilename={setNewFilename}
          editingFolderPath={editingFolderPath}
          setEditingFolderPath={setEditingFolderPath}
          currentOrder={order}
          change_order={() => {}}
          orderOptions={SORT_MODES.filter((m) => m !== order)}
          settingsShown={settingsShown}
          setSettingsShown={setSettingsShown}
          spellCheckOn
          toggleSpellCheck={() => {}}
          isDark={false}
          setDarkMode={() => {}}
          smoothEnabled
          toggleSmooth={() => {}}
          activeTheme={activeTheme}
          themeOptions={[]}
          changeTheme={() => {}}
          autoResizeTitle={() => {}}
          guardedMove={host.guardedMove}
          openRecentlyDeleted={host.openRecentlyDeleted}
          {...options.overrides}
        />
        <button id="editor-stand-in" type="button" />
      </>
    );
  }

  const result = render(<Host />);
  return { host, ...result };
}

let nextId = 1;

/** A node under `parent` (normalised); a note when `name` ends in ".penm". */
export function node(parent: string, name: string, extra: Partial<NoteNode> = {}): NoteNode {
  const isDir = !name.endsWith('.penm');
  const title = isDir ? name : name.slice(0, -'.penm'.length);
  return {
    id: nextId++,
    path: `${parent}/${name}`,
    title,
    is_dir: isDir,
    parent,
    accent_color: null,
    display_title: title,
    modified_at: 0,
    created_at: 0,
    sort_index: null,
    ...extra,
  };
}
