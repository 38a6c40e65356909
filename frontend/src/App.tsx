// The root component: it creates the open note (the page's one editor and save controller),
// hands it to the components below, lays out the window and runs the page's life cycle.
// The page's state lives in the stores; each part of the layout reads what it shows.
import { memo, useCallback, useEffect } from 'react';
import { useAppLifecycle } from './app/useAppLifecycle';
import { editorFocus, linkingStore, setLinking, typingStore } from './editor/editorStates';
import { FocusButton } from './editor/FocusButton';
import { LinkEditor } from './editor/LinkEditor';
import { SmoothCaretEditor } from './editor/SmoothCaretEditor';
import { Explorer } from './explorer/Explorer';
import { NewFileNotice } from './explorer/NewFileNotice';
import { closeMenu } from './menus/menuStore';
import { OpenMenu } from './menus/OpenMenu';
import { useRightClick } from './menus/useRightClick';
import { WarningModal } from './menus/WarningModal';
import { NoteContext, useNote } from './notes/noteContext';
import { SaveNotice } from './notes/SaveNotice';
import { TitleField } from './notes/TitleField';
import type { TrashItem } from './api/types';
import { useOpenNote } from './notes/useOpenNote';
import { RecentlyDeleted } from './recentlyDeleted/RecentlyDeleted';
import { closeRecentlyDeleted, useRecentlyDeletedShown } from './recentlyDeleted/recentlyDeletedStore';
import { useDisplaySetting, useDisplaySettings } from './settings/useDisplaySettings';
import { useStore } from './store/createStore';
import { toggleFocusMode, usePanels } from './store/panelStore';
import { showRestored } from './store/treeStore';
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
      <div className="big-container">
        <TrashDialog />
        <OpenMenu />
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

function ThemeBackground() {
  const { themeBackground: Background } = useDisplaySettings();
  return Background ? <Background /> : <div className="default-background" />;
}

// The trash is not the tree: only a restore changes what the explorer shows.
const trashChanged = () => {};

function TrashDialog() {
  const shown = useRecentlyDeletedShown();
  const { changeContent } = useNote();
  const onRestored = useCallback(
    async (path: string, kind: TrashItem['kind']) => {
      await showRestored(path, kind === 'folder');
      if (kind === 'file') {
        await changeContent(path).catch((err: unknown) =>
          console.error('[app] failed to open restored note', err),
        );
      }
    },
    [changeContent],
  );
  return (
    <RecentlyDeleted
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
  return (
    <div className="canvas">
      {noteOpen ? (
        <>
          <FocusButton focused={focusMode} toggleFocus={toggleFocusMode} />
          <TitleField />
          <SmoothCaretEditor
            editor={note.editor}
            smoothCaretEnabled={smoothEnabled}
            spellCheck={spellCheckOn}
            handleRightClick={rightClick}
          />
        </>
      ) : (
        <NewFileNotice />
      )}
      {linking ? <LinkEditor editor={note.editor} setLinking={setLinking} /> : null}
      <WarningModal />
    </div>
  );
}
