// The root component: it creates the open note (the page's one editor and save controller),
// hands it to the components below, lays out the window and runs the page's life cycle.
// The page's state lives in the stores; each part of the layout reads what it shows. The
// editor, the menus and the dialogs arrive after the first frame (`parts/laterParts`); each
// stands here as the first frame shows it until then.
import { memo, useCallback, useEffect, useSyncExternalStore } from 'react';
import { dialogsPart, editorPart } from './parts/laterParts';
import { useLazyPart } from './parts/lazyPart';
import { menuShell } from './app/menuShell';
import { useAppLifecycle } from './app/useAppLifecycle';
import { editorFocus, linkingStore, setLinking, typingStore } from './editor/editorStates';
import { FocusButton } from './editor/FocusButton';
import { Explorer } from './explorer/Explorer';
import { NewFileNotice } from './explorer/NewFileNotice';
import { MenuShellContext } from './menus/menuShellContext';
import { closeMenu, useMenuOpening } from './menus/menuStore';
import { useRightClick } from './menus/useRightClick';
import { NoteContext, useNote, useNoteEditor } from './notes/noteContext';
import { SaveNotice } from './notes/SaveNotice';
import { TitleField } from './notes/TitleField';
import type { TrashItem } from './api/types';
import { useOpenNote } from './notes/useOpenNote';
import { closeRecentlyDeleted, useRecentlyDeletedShown } from './store/recentlyDeletedStore';
import { DEFAULT_THEME, useDisplaySetting, useDisplaySettings } from './settings/useDisplaySettings';
import { useStore } from './store/createStore';
import { toggleFocusMode, usePanels } from './store/panelStore';
import { revealRestoredNote } from './store/explorerStore';
import { showRestored } from './store/treeStore';
import { ThemeRegistry } from './themeUtils/ThemeRegistry';
import { Toolbar } from './toolbar/Toolbar';

export { EXIT_REQUESTED_EVENT } from './app/lifecycle';

// The side panels take no props: they render again only when what they read changes, and
// typing a title never renders the tree.
const ExplorerPanel = memo(Explorer);
const ToolbarPanel = memo(Toolbar);

const same = <T,>(value: T) => value;

export function App() {
  const note = useOpenNote(editorFocus);
  useAppLifecycle(note);
  const retry = useCallback(() => void note.retryUnsaved(), [note]);

  return (
    <NoteContext.Provider value={note}>
      <RootClasses />
      <EditorHost />
      <div className="big-container">
        <TrashDialog />
        <MenuShellContext.Provider value={menuShell}>
          <OpenMenu />
        </MenuShellContext.Provider>
        <div
          className="container"
          onClick={closeMenu}
          onContextMenu={(event) => {
            if (!event.metaKey) event.preventDefault();
          }}
        >
          <ThemeBackground />
          <ExplorerPanel />
          <ToolbarPanel />
          <Canvas />
          <SaveNotice onRetry={retry} />
        </div>
      </div>
    </NoteContext.Provider>
  );
}

/** The root element's classes: the colour set, and `typing` while the editor has the focus. */
function RootClasses() {
  const { isDark } = useDisplaySettings();
  const isTyping = useStore(typingStore, same);
  useEffect(() => {
    const root = document.documentElement;
    root.classList.remove('light', 'dark', 'typing');
    root.classList.add(isDark ? 'dark' : 'light');
    if (isTyping) root.classList.add('typing');
  }, [isDark, isTyping]);
  return null;
}

const firstFrameBackground = ThemeRegistry.get(DEFAULT_THEME)?.background ?? null;
const noChanges = () => () => {};

function ThemeBackground() {
  const { themeBackground } = useDisplaySettings();
  // The first frame's markup is built with nothing stored, so with the default theme's
  // background: taking it over renders that one, and the stored theme's right after.
  const takingOver = useSyncExternalStore(noChanges, () => false, () => true);
  const Background = takingOver ? firstFrameBackground : themeBackground;
  return Background ? <Background /> : <div className="default-background" />;
}

/** Creates the page's editor once a note is asked for and the editor has arrived. */
function EditorHost() {
  const part = useLazyPart(editorPart);
  const { editorHost } = useNote();
  const wanted = useStore(editorHost.wanted, same);
  return part && wanted ? <part.PageEditorHost handlers={editorHost.handlers} attach={editorHost.attach} /> : null;
}

/** Loads the menus and dialogs at once while one of them is asked for before they arrived. */
function useDialogsWhen(wanted: boolean) {
  const part = useLazyPart(dialogsPart);
  useEffect(() => {
    if (wanted && !part) void dialogsPart.load().catch(() => undefined);
  }, [wanted, part]);
  return part;
}

/** The open context menu, if any. */
function OpenMenu() {
  const part = useDialogsWhen(useMenuOpening() !== null);
  return part ? <part.OpenMenu /> : null;
}

/** The confirmation modal; its layer stands empty and transparent until it arrives. */
function WarningModal() {
  const part = useDialogsWhen(false);
  return part ? <part.WarningModal /> : <div className="warning-blur" />;
}

// The trash is not the tree: only a restore changes what the explorer shows.
const trashChanged = () => {};

function TrashDialog() {
  const shown = useRecentlyDeletedShown();
  const part = useDialogsWhen(shown);
  const { changeContent } = useNote();
  const onRestored = useCallback(
    async (path: string, kind: TrashItem['kind']) => {
      await showRestored(path, kind === 'folder');
      if (kind === 'file') {
        revealRestoredNote(path);
        await changeContent(path).catch((err: unknown) =>
          console.error('[app] failed to open restored note', err),
        );
      }
    },
    [changeContent],
  );
  if (!part) return null;
  return (
    <part.RecentlyDeleted
      shown={shown}
      onClose={closeRecentlyDeleted}
      onChanged={trashChanged}
      onRestored={onRestored}
    />
  );
}

/** The middle of the window: the open note's title and text, or the empty-state notice. */
function Canvas() {
  const note = useNote();
  const noteOpen = useStore(note.view, (view) => view.path !== null);
  const linking = useStore(linkingStore, same);
  const focusMode = usePanels((state) => state.focusMode);
  const smoothEnabled = useDisplaySetting('smoothEnabled');
  const spellCheckOn = useDisplaySetting('spellCheckOn');
  const rightClick = useRightClick();
  // A note is open only once the editor is there (the open note waits for it).
  const editorParts = useLazyPart(editorPart);
  const editor = useNoteEditor();
  return (
    <div className="canvas">
      {noteOpen && editorParts ? (
        <>
          <FocusButton focused={focusMode} toggleFocus={toggleFocusMode} />
          <TitleField />
          <editorParts.SmoothCaretEditor
            editor={editor}
            smoothCaretEnabled={smoothEnabled}
            spellCheck={spellCheckOn}
            handleRightClick={rightClick}
          />
        </>
      ) : (
        <NewFileNotice />
      )}
      {linking && editorParts ? <editorParts.LinkEditor editor={editor} setLinking={setLinking} /> : null}
      <WarningModal />
    </div>
  );
}
