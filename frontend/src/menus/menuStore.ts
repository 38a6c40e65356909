// The open context menu as data: what was right-clicked, where, and what the page looked
// like at that moment. Each opening has a key of its own, so a menu opened over another
// one is a new menu with its own target, and an action of a replaced menu cannot close
// the menu that replaced it.
import { createStore, useStore } from '../store/createStore';
import { explorerStore } from '../store/explorerStore';
import { releaseAfterMenu } from '../store/panelStore';

/** Context-menu targets: the row kinds, the tree area, the editor, or "format " + button id. */
export type MenuTarget = 'file' | 'folder' | 'fileexplorer' | 'noteeditor' | `format ${string}`;

export interface MenuOpening {
  key: number;
  kind: MenuTarget | string;
  /** The row's path; null for the tree area and the editor. */
  target: string | null;
  x: number;
  y: number;
  /** The explorer's active folder at the right-click. */
  activeFolder: string | null;
  /** The open note's path at the right-click. */
  openPath: string | null;
}

export const menuStore = createStore<MenuOpening | null>(null);
let openings = 0;

/** Closes the open menu, if any, and frees the panels it held. */
export function closeMenu(): void {
  menuStore.set(null);
  releaseAfterMenu();
}

/** Closes the menu of that opening, unless another one has replaced it. */
export function closeMenuOpening(key: number): void {
  if (menuStore.get()?.key === key) closeMenu();
}

/** Opens a new menu, closing the one that is open. */
export function openMenu(
  opening: Pick<MenuOpening, 'kind' | 'target' | 'x' | 'y' | 'openPath'>,
): MenuOpening {
  closeMenu();
  const next: MenuOpening = {
    ...opening,
    key: ++openings,
    activeFolder: explorerStore.get().activeFolder,
  };
  menuStore.set(next);
  return next;
}

export function useMenuOpening(): MenuOpening | null {
  return useStore(menuStore, (opening) => opening);
}
