// Puts the page's stores back as a fresh page has them (the tree store and the settings
// file are reset by their own functions, since tests set them up first).
import { linkingStore, typingStore } from '../editor/editorStates';
import { menuStore } from '../menus/menuStore';
import { resetWarning } from '../menus/warning';
import { resetSaveNotice } from '../store/saveProblems';
import { recentlyDeletedStore } from '../store/recentlyDeletedStore';
import { resetDisplaySettings } from '../settings/displaySettings';
import { explorerStore } from '../store/explorerStore';
import { panelStore } from '../store/panelStore';

export function resetPageStores(): void {
  explorerStore.reset();
  panelStore.reset();
  menuStore.reset();
  recentlyDeletedStore.reset();
  linkingStore.reset();
  typingStore.reset();
  resetDisplaySettings();
  resetSaveNotice();
  resetWarning();
}
