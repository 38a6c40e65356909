// The builder of a context menu's shell (what its actions reach: the explorer, the panels
// and the open note), assembled by the app and handed down to the menus, which import
// nothing of the app themselves.
import { createContext, useContext } from 'react';
import type { OpenNote } from '../notes/createOpenNote';
import type { MenuShell } from './menuActions';
import type { MenuOpening } from './menuStore';

export type MenuShellFor = (opening: MenuOpening, note: OpenNote) => MenuShell;

export const MenuShellContext = createContext<MenuShellFor | null>(null);

export function useMenuShellFor(): MenuShellFor {
  const shellFor = useContext(MenuShellContext);
  if (!shellFor) throw new Error('[app] no menu shell above this component');
  return shellFor;
}
