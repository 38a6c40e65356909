import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode } from './api/types';
import { App, EXIT_REQUESTED_EVENT } from './App';
import { stubMissingDom } from './editor/testEditor';
import { resetTreeStore } from './store/treeStore';
import { type FakeBridge, installFakeBridge, removeBridge } from './test/fakeBridge';
import { installFakeSettingsStore, type FakeSettingsStore } from './test/fakeSettingsStore';
import { resetSettingsStore } from './utils/settingsCache';

const BASE = '/home/u/.local/share/Penmoor Notes/data';

function note(id: number, name: string, over: Partial<NoteNode> = {}): NoteNode {
  return {
    id,
    path: `${BASE}/${name}.penm`,
    title: name,
    is_dir: false,
    parent: BASE,
    accent_color: null,
    display_title: name,
    modified_at: 0,
    created_at: 0,
    sort_index: null,
    ...over,
  };
}

// Waits as long as a busy machine may need; the conditions, not the time, are the test.
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 20 });

let fake: FakeBridge;
let store: FakeSettingsStore;
let files: Map<string, string>;
let order: string[];

beforeEach(() => {
  stubMissingDom();
  resetTreeStore();
  resetSettingsStore();
  localStorage.clear();
  order = [];
  fake = installFakeBridge();
  store = installFakeSettingsStore(fake, { Sort: 'Modified', spellCheck: false });
  files = new Map([
    [`${BASE}/Alpha.penm`, '<p>alpha</p>'],
    [`${BASE}/Beta.penm`, '<p>beta</p>'],
  ]);
  const track = (cmd: string, answer: (args: Record<string, unknown>) => unknown) =>
    fake.on(cmd, (args) => {
      order.push(cmd);
      return answer(args);
    });
  track('get_base_dir_path', () => BASE);
  track('reconcile_tree', () => null);
  track('read_tree', () => [note(1, 'Alpha'), note(2, 'Beta')]);
  track('set_order', () => null);
  track('get_title', ({ path }) => String(path).split('/').pop()!.replace('.penm', ''));
  track('read_file', ({ path }) => files.get(String(path)) ?? '');
  track('save_file', ({ path, content }) => void files.set(String(path), String(content)));
  track('exit_app', () => null);
  let listenId = 0;
  fake.on('plugin:event|listen', () => ++listenId);
  fake.on('plugin:event|unlisten', () => null);
  fake.on('plugin:updater|check', () => null);
  fake.on('plugin:window|close', () => null);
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
