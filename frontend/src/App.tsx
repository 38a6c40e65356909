// The root component: it owns the page's run-time state, creates the editor and the save
// controller once, lays out the window, loads the tree and the settings at start, and
// sees to it that pending edits reach the disk before the window closes, loses the focus,
// the application exits or an update relaunches it.
import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { exitApp, getBaseDirPath, setOrder } from './api/commands';
import { SORT_MODES, type SortMode, type TrashItem } from './api/types';
import { installCloseHandler, installExitListener, registerOnce } from './app/lifecycle';
import {
  forceExplorer,
  initialPanels,
  lockPanels,
  releaseAfterMenu,
  requestExplorer,
  requestToolbar,
  toggleFocus as flipFocus,
  type PanelState,
} from './app/panels';
import { scheduleUpdateChecks } from './app/updates';
import { FocusButton } from './editor/FocusButton';
import { LinkEditor } from './editor/LinkEditor';
import { setEditorContent } from './editor/setEditorContent';
import { SmoothCaretEditor } from './editor/SmoothCaretEditor';
import { usePageEditor } from './editor/usePageEditor';
import { Explorer } from './explorer/Explorer';
import { createFileFolder as startNewItem } from './explorer/newItem';
import { NewFileNotice } from './explorer/NewFileNotice';
import { RightClickMenu } from './menus/RightClickMenu';
import { WarningModal } from './menus/WarningModal';
import { SaveNotice } from './notes/SaveNotice';
import { TitleField } from './notes/TitleField';
import type { NoteText } from './notes/saveController';
import { useOpenNote } from './notes/useOpenNote';
import { ask, message } from './platform/dialog';
import { listen } from './platform/event';
import { relaunch } from './platform/process';
import { check } from './platform/updater';
import { getCurrentWindow } from './platform/window';
import { RecentlyDeleted } from './recentlyDeleted/RecentlyDeleted';
import { useDisplaySettings } from './settings/useDisplaySettings';
import { childrenOf, loadRoot, refreshTree } from './store/treeStore';
import { useChildren } from './store/useChildren';
import { FormattingToolbar } from './toolbar/FormattingToolbar';
import { useFormatButtons } from './toolbar/useFormatButtons';
import {
  DEFAULT_SORT,
  DEFAULT_SWITCH,
  loadDarkMode,
  loadSmoothCaret,
  loadSort,
  loadSpellCheck,
  mirroredDarkMode,
  saveSort,
} from './utils/settingsCache';

export { EXIT_REQUESTED_EVENT } from './app/lifecycle';

type RightClickEvent = ReactMouseEvent | MouseEvent;

/** One opening of a context menu, as it was at the right-click. */
interface MenuOpening {
  key: number;
  targetType: string;
  x: number;
  y: number;
  path: string | null;
  editor: ReturnType<typeof usePageEditor>;
  activeFolderPath: string | null;
  /** The open note's path at the right-click. */
  openPath: string | null;
}

// The side panels render again only when their own props change: typing a title must not
// re-render the whole tree.
const ExplorerPanel = memo(Explorer);
const ToolbarPanelMemo = memo(FormattingToolbar);

function logFailure(what: string) {
  return (err: unknown) => console.error(what, err);
}

// A stored setting, or `fallback` when the store cannot give it: one failed read must not
// stop the rest of the start-up.
function orDefault<T>(read: Promise<T>, fallback: T, what: string): Promise<T> {
  return read.catch((err: unknown) => {
    console.error(what, err);
    return fallback;
  });
}

export function App() {
  const [explorerFolder, setExplorerFolder] = useState<string | null>(null);
  const [activeFolderPath, setActiveFolderPath] = useState<string | null>(null);
  const activeFolderRef = useRef<string | null>(null);
  const files = useChildren(explorerFolder);
  const [panels, setPanels] = useState<PanelState>(initialPanels);
  const panelsRef = useRef(panels);
  const [contextMenu, setContextMenu] = useState<MenuOpening | null>(null);
  const contextMenuRef = useRef<MenuOpening | null>(null);
  const menuOpenings = useRef(0);
  const [recentlyDeletedShown, setRecentlyDeletedShown] = useState(false);
  const [settingsShown, setSettingsShown] = useState(false);
  const [creatingDir, setCreatingDir] = useState(false);
  const [creatingFileParent, setCreatingFileParent] = useState<string | null>(null);
  const [newFileName, setNewFileName] = useState('');
  const [editingFolderPath, setEditingFolderPath] = useState<string | null>(null);
  const [currentOrder, setCurrentOrder] = useState<SortMode | undefined>(undefined);
  const currentOrderRef = useRef<SortMode | undefined>(undefined);
  const [linking, setLinking] = useState(false);
  const [isTyping, setIsTyping] = useState(false);

  const editorRef = useRef<ReturnType<typeof usePageEditor>>(null);
  const requestSaveRef = useRef<(html: NoteText) => void>(() => {});
  const editor = usePageEditor({
    onChange: (html) => requestSaveRef.current(html),
    onFocus: () => setIsTyping(true),
    onBlur: (event) => {
      // Moving into the toolbar keeps the typing state: its buttons act on the editor.
      const next = event.relatedTarget;
      if (next instanceof Element && next.closest('.toolbar')) return;
      setIsTyping(false);
    },
  });
  useEffect(() => {
    editorRef.current = editor;
  }, [editor]);

  const note = useOpenNote({
    editor,
    setContent: (html) => {
      const current = editorRef.current ?? editor;
      if (current) setEditorContent(current, html);
    },
  });
  const {
    controller,
    currentFilePath,
    changeContent,
    flushForExit,
    flushOnFocusLoss,
    guardedMove,
    guardedDelete,
    onRestorePreviousVersion,
    autoResizeTitle,
    currentPath,
    settleTitle,
  } = note;
  const flushOpenNote = useCallback(() => controller.flush(), [controller]);
  useEffect(() => {
    requestSaveRef.current = (html) => controller.requestSave(html);
  }, [controller]);

  const display = useDisplaySettings({ autoResizeTitle });
  const { isDark, spellCheckOn, smoothEnabled, activeTheme, themeBackground: ThemeBackground } =
    display;
  const { setIsDark, setSpellCheckOn, setSmoothEnabled } = display;

  const visibleButtonIds = useFormatButtons(editor, linking, setLinking);

  const orderOptions = useMemo(
    () => SORT_MODES.filter((mode) => mode !== currentOrder),
    [currentOrder],
  );

  const setActiveFolder = useCallback((path: string | null) => {
    activeFolderRef.current = path;
    setActiveFolderPath(path);
  }, []);

  // Panels: each decision reads and writes the latest state through the ref, so two
  // requests within one event see each other.
  const updatePanels = useCallback((next: PanelState) => {
    panelsRef.current = next;
    setPanels(next);
  }, []);

  const changeExplorer = useCallback(
    (show: boolean, priority: number): boolean => {
      const decision = requestExplorer(panelsRef.current, show, priority);
      if (decision.accepted) updatePanels(decision.state);
      return decision.accepted;
    },
    [updatePanels],
  );

  const releaseExplorer = useCallback(
    () => updatePanels(forceExplorer(panelsRef.current, true, 0)),
    [updatePanels],
  );

  const changeToolbar = useCallback(
    async (show: boolean): Promise<boolean> => {
      const decision = requestToolbar(panelsRef.current, show);
      if (decision.accepted) updatePanels(decision.state);
      return decision.accepted;
    },
    [updatePanels],
  );

  const toggleFocus = useCallback(() => updatePanels(flipFocus(panelsRef.current)), [updatePanels]);

  const setExplorerLocked = useCallback(
    (locked: boolean) => updatePanels(lockPanels(panelsRef.current, { explorer: locked })),
    [updatePanels],
  );
  const setToolbarLocked = useCallback(
    (locked: boolean) => updatePanels(lockPanels(panelsRef.current, { toolbar: locked })),
    [updatePanels],
  );

  const change_order = useCallback(async (mode: SortMode) => {
    if (mode === currentOrderRef.current) return;
    saveSort(mode).catch(logFailure('[app] saving the sort order failed'));
    currentOrderRef.current = mode;
    setCurrentOrder(mode);
    try {
      await setOrder(mode);
      await refreshTree();
    } catch {
      // Not reported: the mode stays chosen and the next read lists it.
    }
  }, []);

  const openNoteQuietly = useCallback(
    (path: string) => {
      changeContent(path).catch(logFailure('[app] failed to open note'));
    },
    [changeContent],
  );

  const startup = useCallback(
    async (folder?: string | null) => {
      let target = folder || activeFolderRef.current;
      if (target) {
        await refreshTree().catch(logFailure('startup tree load failed'));
      } else {
        let base: string;
        try {
          base = await getBaseDirPath();
        } catch {
          return;
        }
        setExplorerFolder(base);
        setActiveFolder(base);
        await loadRoot(base).catch(logFailure('startup tree load failed'));
        target = base;
      }
      const first = childrenOf(target).find((n) => !n.is_dir);
      if (first) openNoteQuietly(first.path);
    },
    [openNoteQuietly, setActiveFolder],
  );

  const createFileFolder = useCallback(
    (isDir: boolean, parent?: string) =>
      startNewItem(
        isDir,
        parent,
        { activeFolderPath: activeFolderRef.current, explorerFolder },
        {
          setCreatingDir,
          setCreatingFileParent,
          setNewFilename: setNewFileName,
        },
      ),
    [explorerFolder],
  );

  const closeRightClick = useCallback(() => {
    contextMenuRef.current = null;
    setContextMenu(null);
    updatePanels(releaseAfterMenu(panelsRef.current));
  }, [updatePanels]);

  // An action of a menu that has already been replaced ends without closing the new one.
  const closeMenuOpening = useCallback(
    (key: number) => {
      if (contextMenuRef.current?.key === key) closeRightClick();
    },
    [closeRightClick],
  );

  const handleRightClick = useCallback(
    (event: RightClickEvent, targetType: string, path?: string) => {
      event.preventDefault();
      event.stopPropagation();
      closeRightClick();
      // Each opening is a menu of its own (its own key): it starts from its own target,
      // position and panel locks, and keeps them until it closes.
      const opening: MenuOpening = {
        key: ++menuOpenings.current,
        targetType,
        x: event.clientX,
        y: event.clientY,
        path: path ?? null,
        editor: editorRef.current,
        activeFolderPath: activeFolderRef.current,
        openPath: currentPath(),
      };
      contextMenuRef.current = opening;
      setContextMenu(opening);
    },
    [closeRightClick, currentPath],
  );

  // Start-up, once: the data folder and its tree, then the stored settings in order.
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const base = await getBaseDirPath();
        if (!live) return;
        setExplorerFolder(base);
        setActiveFolder(null);
        await loadRoot(base).catch(logFailure('initial tree load failed'));
        if (!live) return;
        const sort = await orDefault(loadSort(), DEFAULT_SORT, '[app] reading the sort order failed');
        if (!live) return;
        void change_order(sort);
        const dark = await orDefault(loadDarkMode(), mirroredDarkMode(), '[app] reading dark mode failed');
        if (!live) return;
        setIsDark(dark);
        const spell = await orDefault(loadSpellCheck(), DEFAULT_SWITCH, '[app] reading spell check failed');
        if (!live) return;
        setSpellCheckOn(spell);
        const smooth = await orDefault(loadSmoothCaret(), DEFAULT_SWITCH, '[app] reading smooth caret failed');
        if (!live) return;
        setSmoothEnabled(smooth);
      } catch (err) {
        console.error('setInitialFolder failed', err);
      }
    })();
    return () => {
      live = false;
    };
  }, [change_order, setActiveFolder, setIsDark, setSmoothEnabled, setSpellCheckOn]);

  // Close, exit and focus loss.
  useEffect(() => {
    const win = getCurrentWindow();
    const removeClose = installCloseHandler({
      onCloseRequested: (handler) => win.onCloseRequested(handler),
      close: () => win.close(),
      flush: flushForExit,
    });
    const removeExit = installExitListener({
      listen: (event, handler) => listen(event, handler),
      flush: flushForExit,
      exitApp,
    });
    const removeFocus = registerOnce(() =>
      win.onFocusChanged((message) => void flushOnFocusLoss(message.payload)),
    );
    return () => {
      removeClose();
      removeExit();
      removeFocus();
    };
  }, [flushForExit, flushOnFocusLoss]);

  // The update check: once per page load, then every 6 hours while App is mounted.
  const updatesStarted = useRef(false);
  useEffect(() => {
    const first = !updatesStarted.current;
    updatesStarted.current = true;
    return scheduleUpdateChecks(
      {
        check,
        ask: (text, options) => ask(text, options),
        tell: (text, options) => message(text, options),
        flush: flushForExit,
        relaunch,
      },
      first,
    );
  }, [flushForExit]);

  // Root classes: the colour set, and `typing` while the editor has the focus.
  useEffect(() => {
    const root = document.documentElement;
    root.classList.remove('light', 'dark', 'typing');
    root.classList.add(isDark ? 'dark' : 'light');
    if (isTyping) root.classList.add('typing');
  }, [isDark, isTyping]);

  const onRestored = useCallback(
    async (path: string, kind: TrashItem['kind']) => {
      await refreshTree();
      if (kind === 'file') {
        await changeContent(path).catch(logFailure('[app] failed to open restored note'));
      }
    },
    [changeContent],
  );

  const chooseOrder = useCallback((mode: SortMode) => void change_order(mode), [change_order]);
  const openRecentlyDeleted = useCallback(() => setRecentlyDeletedShown(true), []);

  const noteOpen = currentFilePath !== null;

  return (
    <div className="big-container">
      <RecentlyDeleted
        shown={recentlyDeletedShown}
        onClose={() => setRecentlyDeletedShown(false)}
        onChanged={() => refreshTree()}
        onRestored={onRestored}
      />
      {contextMenu ? (
        <RightClickMenu
          key={contextMenu.key}
          target_type={contextMenu.targetType}
          event={{ clientX: contextMenu.x, clientY: contextMenu.y }}
          file_clicked={contextMenu.path}
          editor={contextMenu.editor}
          activeFolderPath={contextMenu.activeFolderPath}
          openPathAtOpening={contextMenu.openPath}
          setActiveFolderPath={setActiveFolder}
          createFileFolder={createFileFolder}
          beginRenameFolder={setEditingFolderPath}
          startup={startup}
          closeRightClick={() => closeMenuOpening(contextMenu.key)}
          setExplorerLocked={setExplorerLocked}
          setToolbarLocked={setToolbarLocked}
          guardedDelete={guardedDelete}
          onRestorePreviousVersion={onRestorePreviousVersion}
          getCurrentFilePath={currentPath}
          flushOpenNote={flushOpenNote}
          settleTitle={settleTitle}
        />
      ) : null}
      <div
        className="container"
        onClick={closeRightClick}
        onContextMenu={(event) => {
          if (!event.metaKey) event.preventDefault();
        }}
      >
        {ThemeBackground ? <ThemeBackground /> : <div className="default-background" />}
        <ExplorerPanel
          files={files}
          explorerFolder={explorerFolder}
          setExplorerFolder={setExplorerFolder}
          activeFolderPath={activeFolderPath}
          setActiveFolderPath={setActiveFolder}
          changeContent={changeContent}
          explorerShown={panels.explorerShown}
          changeExplorer={changeExplorer}
          releaseExplorer={releaseExplorer}
          handleRightClick={handleRightClick}
          createFileFolder={createFileFolder}
          creatingDir={creatingDir}
          creatingFileParent={creatingFileParent}
          setCreatingFileParent={setCreatingFileParent}
          newFileName={newFileName}
          setNewFilename={setNewFileName}
          editingFolderPath={editingFolderPath}
          setEditingFolderPath={setEditingFolderPath}
          currentOrder={currentOrder}
          change_order={chooseOrder}
          orderOptions={orderOptions}
          settingsShown={settingsShown}
          setSettingsShown={setSettingsShown}
          spellCheckOn={spellCheckOn}
          toggleSpellCheck={display.toggleSpellCheck}
          isDark={isDark}
          setDarkMode={display.setDarkMode}
          smoothEnabled={smoothEnabled}
          toggleSmooth={display.toggleSmooth}
          activeTheme={activeTheme}
          themeOptions={display.themeOptions}
          changeTheme={display.changeTheme}
          autoResizeTitle={autoResizeTitle}
          guardedMove={guardedMove}
          openRecentlyDeleted={openRecentlyDeleted}
        />
        <ToolbarPanelMemo
          editor={editor}
          linking={linking}
          setLinking={setLinking}
          visibleButtonIds={visibleButtonIds}
          toolbarShown={panels.toolbarShown}
          changeToolbar={changeToolbar}
          handleRightClick={handleRightClick}
          currentTheme={activeTheme}
        />
        <div className="canvas">
          {noteOpen ? (
            <>
              <FocusButton focused={panels.focusMode} toggleFocus={toggleFocus} />
              <TitleField
                value={note.editingTitle}
                invalid={note.titleInvalid}
                message={note.titleMessage}
                spellCheck={spellCheckOn}
                onChange={note.onTitleChange}
                onCommit={() => {
                  note.commitTitleField().catch(logFailure('[app] title commit failed'));
                }}
                onRevert={note.revertTitle}
              />
              <SmoothCaretEditor
                editor={editor}
                smoothCaretEnabled={smoothEnabled}
                spellCheck={spellCheckOn}
                handleRightClick={handleRightClick}
              />
            </>
          ) : (
            <NewFileNotice />
          )}
          {linking ? <LinkEditor editor={editor} setLinking={setLinking} /> : null}
          <WarningModal />
        </div>
        <SaveNotice onRetry={() => void controller.retryUnsaved()} />
      </div>
    </div>
  );
}
