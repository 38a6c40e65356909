// The page's start-up, and `startup`: a folder's first note opened, as after a move to
// the trash.
import { getBaseDirPath } from '../api/commands';
import { loadStoredSwitches, orDefault } from '../settings/displaySettings';
import { changeOrder, explorerStore, setActiveFolder, setRoot } from '../store/explorerStore';
import { samePath } from '../rules/paths';
import { childrenOf, loadRoot } from '../store/treeStore';
import { DEFAULT_SORT, loadSort } from '../utils/settingsCache';

function logFailure(what: string) {
  return (err: unknown) => console.error(what, err);
}

/**
 * Shows the data folder's tree, then lists it in the stored sort order and applies the
 * stored display switches, one after the other. Ends as soon as `live` answers false.
 */
export async function startApp(live: () => boolean): Promise<void> {
  try {
    const base = await getBaseDirPath();
    if (!live()) return;
    setRoot(base);
    setActiveFolder(null);
    await loadRoot(base).catch(logFailure('initial tree load failed'));
    if (!live()) return;
    const sort = await orDefault(loadSort(), DEFAULT_SORT, '[app] reading the sort order failed');
    if (!live()) return;
    void changeOrder(sort);
    await loadStoredSwitches(live);
  } catch (err) {
    console.error('setInitialFolder failed', err);
  }
}

/**
 * Despite its name, runs after a note or folder went to the trash, to show another note:
 * opens the first note of `folder`, else of the active folder; with
 * neither, shows the data folder's tree (loaded anew when the explorer showed another
 * root) and opens its first note. The tree already holds the change that came before (a move to the trash).
 */
export async function startup(
  folder: string | null | undefined,
  open: (path: string) => Promise<void>,
): Promise<void> {
  let target = folder || explorerStore.get().activeFolder;
  if (!target) {
    let base: string;
    try {
      base = await getBaseDirPath();
    } catch {
      return;
    }
    const shown = explorerStore.get().root;
    setRoot(base);
    setActiveFolder(base);
    if (!samePath(shown, base)) await loadRoot(base).catch(logFailure('startup tree load failed'));
    target = base;
  }
  const first = childrenOf(target).find((n) => !n.is_dir);
  if (first) open(first.path).catch(logFailure('[app] failed to open note'));
}
