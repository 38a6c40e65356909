import { linkingStore, setLinking } from '../editor/editorStates';
import { useRightClick } from '../menus/useRightClick';
import { useNoteEditor } from '../notes/noteContext';
import { useDisplaySetting } from '../settings/useDisplaySettings';
import { useStore } from '../store/createStore';
import { changeToolbar, usePanels } from '../store/panelStore';
import { FormattingToolbar } from './FormattingToolbar';
import { useFormatButtons } from './useFormatButtons';

const same = (linking: boolean) => linking;

/** The formatting toolbar of the page's editor, shown as the panels say. */
export function Toolbar() {
  const editor = useNoteEditor();
  const linking = useStore(linkingStore, same);
  const toolbarShown = usePanels((state) => state.toolbarShown);
  const activeTheme = useDisplaySetting('activeTheme');
  const rightClick = useRightClick();
  const visibleButtonIds = useFormatButtons(editor, linking, setLinking);
  return (
    <FormattingToolbar
      editor={editor}
      linking={linking}
      setLinking={setLinking}
      visibleButtonIds={visibleButtonIds}
      toolbarShown={toolbarShown}
      changeToolbar={changeToolbar}
      handleRightClick={rightClick}
      currentTheme={activeTheme}
    />
  );
}
