import { beforeEach, describe, expect, it } from 'vitest';
import { setActiveFolder } from '../store/explorerStore';
import { changeExplorer, panelStore, setExplorerLocked } from '../store/panelStore';
import { resetPageStores } from '../test/resetPage';
import { closeMenu, closeMenuOpening, menuStore, openMenu } from './menuStore';

beforeEach(() => resetPageStores());

const at = (kind: string, target: string | null = null) => ({ kind, target, x: 10, y: 20, openPath: '/v/Open.penm' });

describe('context menu openings', () => {
  it('each opening is a menu of its own, with the active folder of its moment', () => {
    setActiveFolder('/v/A');
    const first = openMenu(at('file', '/v/A/One.penm'));
    setActiveFolder('/v/B');
    const second = openMenu(at('fileexplorer'));
    expect(second.key).not.toBe(first.key);
    expect(menuStore.get()).toEqual({ ...at('fileexplorer'), key: second.key, activeFolder: '/v/B' });
    expect(first.activeFolder).toBe('/v/A');
  });

  it('closing a replaced opening leaves the menu that replaced it', () => {
    const first = openMenu(at('file', '/v/One.penm'));
    const second = openMenu(at('file', '/v/Two.penm'));
    closeMenuOpening(first.key);
    expect(menuStore.get()?.key).toBe(second.key);
    closeMenuOpening(second.key);
    expect(menuStore.get()).toBeNull();
  });

  it.each([
    ['shown', true, false],
    ['hidden', false, true],
  ])('closing frees the explorer only while it is shown (%s)', (_label, shown, stillLocked) => {
    changeExplorer(shown, 0);
    openMenu(at('file', '/v/One.penm'));
    setExplorerLocked(true);
    closeMenu();
    expect(panelStore.get().explorerLocked).toBe(stillLocked);
  });

  it('a new opening first closes the open menu and frees its panels', () => {
    changeExplorer(true, 0);
    openMenu(at('file', '/v/One.penm'));
    setExplorerLocked(true);
    openMenu(at('fileexplorer'));
    expect(panelStore.get().explorerLocked).toBe(false);
  });
});
