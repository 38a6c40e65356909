import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reorderChildren } from './api/commands';
import { App, EXIT_REQUESTED_EVENT } from './App';
import { stubMissingDom } from './editor/testEditor';
import { resetSaveNotice } from './store/saveProblems';
import { type AppBackEnd, DATA_FOLDER as BASE, installAppBackEnd, noteAt as note } from './test/appBackEnd';
import { type FakeBridge, removeBridge } from './test/fakeBridge';
import type { FakeSettingsStore } from './test/fakeSettingsStore';

// Waits as long as a busy machine may need; the conditions, not the time, are the test.
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 20 });

let fake: FakeBridge;
let store: FakeSettingsStore;
let files: Map<string, string>;
let order: string[];
let track: AppBackEnd['track'];

beforeEach(() => {
  stubMissingDom();
  resetSaveNotice();
  ({ fake, store, files, order, track } = installAppBackEnd(
    { Alpha: '<p>alpha</p>', Beta: '<p>beta</p>' },
    { Sort: 'Modified', spellCheck: false },
  ));
});

afterEach(() => {
  cleanup();
  removeBridge();
});

async function mount() {
  render(<App />);
  await act(async () => {
    await until(() => expect(order).toContain('set_order'));
  });
  await act(async () => {});
}

describe('App start', () => {
  it('loads the data folder, then lists the tree in the stored order, with the settings applied', async () => {
    await mount();
    expect(order.slice(0, 4)).toEqual(['get_base_dir_path', 'reconcile_tree', 'read_tree', 'set_order']);
    expect(fake.calls('set_order')).toEqual([{ order: 'Modified' }]);
    await until(() => expect(order.filter((c) => c === 'read_tree')).toHaveLength(2));
    expect(store.log).toContain('get spellCheck');
    // No note is opened at start: only the notice shows in the canvas.
    expect(document.querySelector('.new-file-notice')).not.toBeNull();
    expect(document.querySelector('#title')).toBeNull();
    expect(document.querySelector('.focus-btn')).toBeNull();
    expect(document.documentElement.classList.contains('light') || document.documentElement.classList.contains('dark')).toBe(true);
  });

  it('a failed data-folder lookup ends start-up: no order, no tree', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('get_base_dir_path', () => {
      throw new Error('No such file or directory (os error 2)');
    });
    render(<App />);
    await act(async () => {
      await until(() => expect(log).toHaveBeenCalledWith('setInitialFolder failed', expect.any(Error)));
    });
    expect(fake.calls('set_order')).toEqual([]);
    expect(fake.calls('read_tree')).toEqual([]);
  });
});

describe('App start with a settings store that fails', () => {
  it.each(['load', 'get'])('a failing store %s: start-up goes on with the default settings', async (command) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    store.fail.add(command);
    await mount();
    expect(fake.calls('set_order')).toEqual([{ order: 'Alphabetical' }]);
    await until(() => expect(order.filter((c) => c === 'read_tree')).toHaveLength(2));
    expect(log).not.toHaveBeenCalledWith('setInitialFolder failed', expect.anything());
    fireEvent.click(document.querySelector('#settings-button')!);
    const spellCheck = screen.getByText('Spellcheck').closest('.settingsToggleOption')!;
    await until(() => expect(spellCheck.querySelector('.settingsInteractionButton.on')).not.toBeNull());
  });
});

describe('App open note and exit', () => {
  it('clicking a note opens it; typing and an exit request write the text before exit_app, once', async () => {
    await mount();
    await act(async () => {
      fireEvent.click(await screen.findByText('Alpha'));
    });
    const title = await screen.findByDisplayValue('Alpha');
    expect(title.id).toBe('title');
    await act(async () => {
      await until(() => expect(document.querySelector('.note-editor')?.textContent).toBe('alpha'));
    });
    const editorEl = document.querySelector('.note-editor') as HTMLElement;
    expect(editorEl).not.toBeNull();

    // The page's own editor instance takes the change as the user would type it.
    await act(async () => {
      editorEl.innerHTML = '<p>alpha and more</p>';
      await new Promise((r) => setTimeout(r, 50));
    });
    order.length = 0;
    await act(async () => {
      fake.emit(EXIT_REQUESTED_EVENT);
      fake.emit(EXIT_REQUESTED_EVENT);
      await until(() => expect(order).toContain('exit_app'));
    });
    expect(order.filter((c) => c === 'exit_app')).toHaveLength(1);
    expect(files.get(`${BASE}/Alpha.penm`)).toContain('alpha and more');
    expect(order.indexOf('save_file')).toBeLessThan(order.indexOf('exit_app'));
  });
});

describe('App exit with a change on its way', () => {
  it('exit_app waits for a write the page has sent and not yet seen answered', async () => {
    await mount();
    let answer!: () => void;
    track('reorder_children', () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    const sent = reorderChildren(BASE, [2, 1]);
    order.length = 0;
    await act(async () => {
      fake.emit(EXIT_REQUESTED_EVENT);
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(order).not.toContain('exit_app');
    await act(async () => {
      answer();
      await sent;
      await until(() => expect(order).toContain('exit_app'));
    });
  });
});

describe('App failed saves', () => {
  it('a save that fails through a switch is kept, shown and written once it can be', async () => {
    let writable = false;
    fake.on('save_file', ({ path, content }) => {
      if (!writable && String(path).endsWith('/Alpha.penm')) {
        throw new Error('Permission denied: the folder cannot be written');
      }
      files.set(String(path), String(content));
      return null;
    });
    await mount();
    await act(async () => {
      fireEvent.click(await screen.findByText('Alpha'));
    });
    await screen.findByDisplayValue('Alpha');
    await act(async () => {
      await until(() => expect(document.querySelector('.note-editor')?.textContent).toBe('alpha'));
    });
    await act(async () => {
      (document.querySelector('.note-editor') as HTMLElement).innerHTML = '<p>alpha typed</p>';
      await until(() => expect(fake.calls('save_file').length).toBeGreaterThan(0));
    });
    await act(async () => {
      fireEvent.click(screen.getByText('Beta'));
    });
    await act(async () => {
      await until(() => expect(document.querySelector('.note-editor')?.textContent).toBe('beta'));
    });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('"Alpha" is not saved');
    expect(alert.textContent).toContain('Permission denied: the folder cannot be written');
    expect(files.get(`${BASE}/Alpha.penm`)).toBe('<p>alpha</p>');

    // Reopened, the note shows the text that is not on disk yet.
    await act(async () => {
      fireEvent.click(screen.getByText('Alpha'));
    });
    await act(async () => {
      await until(() =>
        expect(document.querySelector('.note-editor')?.textContent).toBe('alpha typed'),
      );
    });
    writable = true;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    });
    await act(async () => {
      await until(() => expect(screen.queryByRole('alert')).toBeNull());
    });
    expect(files.get(`${BASE}/Alpha.penm`)).toContain('alpha typed');
  });
});

describe('App focus loss', () => {
  it('a title typed but not committed is written when the window loses the focus', async () => {
    // The web view does not tell the field it was left when the whole window is: the
    // focus-loss flush itself commits the title, as the exit flush does.
    fake.on('set_title', ({ path, newTitle }) =>
      note(1, String(newTitle), { path: String(path).replace('Alpha', String(newTitle)) }),
    );
    await mount();
    await act(async () => {
      fireEvent.click(await screen.findByText('Alpha'));
    });
    const title = await screen.findByDisplayValue('Alpha');
    await act(async () => {
      fireEvent.change(title, { target: { value: 'Alpha renamed' } });
    });
    expect(fake.calls('set_title')).toEqual([]);
    await act(async () => {
      fake.emit('window://focus-changed', true);
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(fake.calls('set_title')).toEqual([]);
    await act(async () => {
      fake.emit('window://focus-changed', false);
      await until(() => expect(fake.calls('set_title')).toHaveLength(1));
    });
    expect(fake.calls('set_title')[0]).toMatchObject({
      path: `${BASE}/Alpha.penm`,
      newTitle: 'Alpha renamed',
    });
    // The field keeps the text and the focus; leaving it later sends nothing more.
    expect(screen.getByDisplayValue('Alpha renamed')).toBe(title);
    await act(async () => {
      fireEvent.blur(title);
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(fake.calls('set_title')).toHaveLength(1);
  });
});

describe('App context menus', () => {
  const menuTitle = () => document.querySelector('.contextmenu .contextmenu-title')?.textContent ?? null;
  const menuItems = () =>
    [...document.querySelectorAll('.contextmenu .contextmenu-item-label')].map((e) => e.textContent);
  const choose = async (label: string) => {
    const item = [...document.querySelectorAll<HTMLElement>('.contextmenu .contextmenu-btn')].find(
      (e) => e.textContent === label,
    );
    await act(async () => {
      fireEvent.click(item!);
    });
  };
  const rightClick = async (el: Element, x = 30, y = 40) => {
    await act(async () => {
      fireEvent.contextMenu(el, { clientX: x, clientY: y });
    });
  };
  const row = (name: string) => screen.findByText(name, { selector: '.explorer *' });

  async function openAlpha() {
    await act(async () => {
      fireEvent.click(await screen.findByText('Alpha'));
    });
    await act(async () => {
      await until(() => expect(document.querySelector('.note-editor')?.textContent).toBe('alpha'));
    });
  }

  const targets: Record<string, () => Promise<Element>> = {
    'the row Alpha': () => row('Alpha'),
    'the row Beta': () => row('Beta'),
    'the tree area': async () => document.querySelector('.fileexplorer')!,
    'the editor': async () => document.querySelector('.note-editor')!,
    'a toolbar button': async () => document.querySelector('.toolbar button')!,
  };

  it.each([
    ['the row Alpha', 'the row Beta', 'Beta', ['Copy Title', 'Copy Content', 'Restore Previous Version', 'Move to Trash']],
    ['the row Beta', 'the tree area', 'Files', ['New Folder', 'New File']],
    ['the tree area', 'the row Alpha', 'Alpha', ['Copy Title', 'Copy Content', 'Restore Previous Version', 'Move to Trash']],
    ['the editor', 'the row Beta', 'Beta', ['Copy Title', 'Copy Content', 'Restore Previous Version', 'Move to Trash']],
    ['the editor', 'a toolbar button', null, []],
    ['the row Alpha', 'a toolbar button', null, []],
  ])('a right-click on %s, then on %s, shows the second menu only', async (first, second, title, items) => {
    await mount();
    await openAlpha();
    await rightClick(await targets[first]!(), 30, 40);
    expect(menuTitle()).not.toBeNull();
    await rightClick(await targets[second]!(), 200, 120);
    expect(menuTitle()).toBe(title);
    expect(menuItems()).toEqual(items);
    expect(document.querySelectorAll('.contextmenu')).toHaveLength(title === null ? 0 : 1);
    if (title !== null) {
      const menu = document.querySelector<HTMLElement>('.contextmenu')!;
      expect([menu.style.left, menu.style.top]).toEqual(['200px', '120px']);
    }
  });

  it('the second menu acts on its own row and keeps the explorer on screen', async () => {
    fake.on('plugin:clipboard-manager|write_text', () => null);
    await mount();
    const detector = document.getElementById('explorerDetector')!;
    await act(async () => {
      fireEvent.mouseEnter(detector);
    });
    expect(document.querySelector('.explorer-shown')).not.toBeNull();
    await rightClick(await row('Alpha'));
    await rightClick(await row('Beta'));
    // The pointer travels to the menu, out of the explorer: the open menu holds it.
    await act(async () => {
      fireEvent.mouseLeave(detector);
    });
    expect(document.querySelector('.explorer-shown')).not.toBeNull();
    await choose('Copy Title');
    await act(async () => {
      await until(() => expect(fake.calls('get_title').at(-1)).toEqual({ path: `${BASE}/Beta.penm` }));
    });
    await act(async () => {
      await until(() => expect(menuTitle()).toBeNull());
    });
  });

  it('an action of a replaced menu that ends late leaves the new menu open', async () => {
    fake.on('plugin:clipboard-manager|write_text', () => null);
    let answerTitle!: (title: string) => void;
    fake.on('get_title', () => new Promise<string>((resolve) => (answerTitle = resolve)));
    await mount();
    await rightClick(await row('Alpha'));
    await choose('Copy Title');
    await rightClick(await row('Beta'));
    await act(async () => {
      answerTitle('Alpha');
      await until(() => expect(fake.calls('plugin:clipboard-manager|write_text')).toHaveLength(1));
    });
    expect(menuTitle()).toBe('Beta');
  });

  describe('after a title edit left without Enter', () => {
    const RENAMED = `${BASE}/Gamma.penm`;
    let names: string[];
    let releaseTitle: () => void;

    beforeEach(() => {
      names = ['Alpha', 'Beta'];
      fake.on('read_tree', () => names.map((n, i) => note(i + 1, n)));
      fake.on('set_title', async ({ path, newTitle }) => {
        await new Promise<void>((resolve) => (releaseTitle = resolve));
        names = names.map((n) => (n === 'Alpha' ? String(newTitle) : n));
        files.set(RENAMED, files.get(String(path)) ?? '');
        files.delete(String(path));
        return note(1, String(newTitle));
      });
      fake.on('delete_file', () => null);
      fake.on('list_snapshots', () => []);
      fake.on('plugin:dialog|message', () => null);
    });

    it.each([
      ['Move to Trash', true, 'delete_file'],
      ['Move to Trash', false, 'delete_file'],
      ['Restore Previous Version', true, 'list_snapshots'],
      ['Restore Previous Version', false, 'list_snapshots'],
    ])('%s acts on the renamed note (field left before the right-click: %s)', async (label, leftField, cmd) => {
      await mount();
      await openAlpha();
      const title = await screen.findByDisplayValue('Alpha');
      await act(async () => {
        fireEvent.change(title, { target: { value: 'Gamma' } });
      });
      // Leaving the field starts the commit; a right-click that keeps the focus does not.
      if (leftField) {
        await act(async () => {
          fireEvent.blur(title);
          await until(() => expect(fake.calls('set_title')).toHaveLength(1));
        });
      }
      await rightClick(await row('Alpha'));
      await choose(label);
      await act(async () => {
        await until(() => expect(fake.calls('set_title')).toHaveLength(1));
        releaseTitle();
        await until(() => expect(fake.calls(cmd)).toHaveLength(1));
      });
      expect(fake.calls(cmd)).toEqual([{ path: RENAMED }]);
      expect(fake.calls('set_title')).toHaveLength(1);
    });
  });
});

describe('App update', () => {
  it('an install the shell refuses shows its reason; the app does not relaunch', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const refusal = "Penmoor was installed by the system's package manager; update it there";
    fake.on('plugin:updater|check', () => ({ version: '2.1.0', currentVersion: '2.0.0', notes: '', date: '' }));
    fake.on('plugin:dialog|ask', () => true);
    fake.on('plugin:updater|download_and_install', () => {
      throw new Error(refusal);
    });
    fake.on('plugin:dialog|message', () => null);
    fake.on('plugin:process|restart', () => null);
    await mount();
    await act(async () => {
      await until(() => expect(fake.calls('plugin:dialog|message')).toHaveLength(1));
    });
    expect(fake.calls('plugin:dialog|message')[0]).toEqual({
      message: `The update could not be installed: ${refusal}`,
      title: 'Update Failed',
      kind: 'error',
      okLabel: 'OK',
    });
    await act(async () => {
      await until(() => expect(log).toHaveBeenCalledWith('[updater] startup check failed:', expect.any(Error)));
    });
    expect(fake.calls('plugin:process|restart')).toEqual([]);
  });
});
