// Test helper: the back end and the shell as the whole page meets them at start, on a fake
// bridge: a data folder holding notes (title and text by path), the settings store, the
// window's events and the update check. Notes are saved into `files`.
import type { NoteNode } from '../api/types';
import { resetTreeStore } from '../store/treeStore';
import { resetSettingsStore } from '../utils/settingsCache';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { installFakeSettingsStore, type FakeSettingsStore } from './fakeSettingsStore';
import { resetPageStores } from './resetPage';

export const DATA_FOLDER = '/home/u/.local/share/Penmoor Notes/data';

export interface AppBackEnd {
  fake: FakeBridge;
  /** The settings store the page reads and writes. */
  store: FakeSettingsStore;
  /**
   * The back-end commands answered here (not the shell's plugins), by name, in the order
   * they came; a handler a test sets itself with `fake.on` is not counted, one set with
   * `track` is.
   */
  order: string[];
  track: (cmd: string, reply: (args: Record<string, unknown>) => unknown) => void;
  /** The notes' texts by path; a save replaces one. */
  files: Map<string, string>;
  /** The data folder's notes, by title. */
  notePath: (title: string) => string;
}

const notePath = (title: string) => `${DATA_FOLDER}/${title}.penm`;

export function noteAt(id: number, title: string, over: Partial<NoteNode> = {}): NoteNode {
  return {
    id,
    path: notePath(title),
    title,
    is_dir: false,
    parent: DATA_FOLDER,
    accent_color: null,
    display_title: title,
    modified_at: 0,
    created_at: 0,
    sort_index: null,
    ...over,
  };
}

/**
 * A fresh page's stores, with the data folder holding one note per entry of `texts` and the
 * settings store holding `settings` (the sort order Alphabetical unless they say).
 */
export function installAppBackEnd(
  texts: Record<string, string> = {},
  settings: Record<string, unknown> = {},
): AppBackEnd {
  resetTreeStore();
  resetSettingsStore();
  localStorage.clear();
  resetPageStores();
  const fake = installFakeBridge();
  const store = installFakeSettingsStore(fake, { Sort: 'Alphabetical', ...settings });
  const files = new Map(Object.entries(texts).map(([title, html]) => [notePath(title), html]));
  const nodes = Object.keys(texts).map((title, i) => noteAt(i + 1, title));
  const order: string[] = [];
  const track = (cmd: string, reply: (args: Record<string, unknown>) => unknown) =>
    fake.on(cmd, (args) => {
      order.push(cmd);
      return reply(args);
    });
  track('get_base_dir_path', () => DATA_FOLDER);
  track('reconcile_tree', () => null);
  track('read_tree', () => nodes);
  track('set_order', () => null);
  track('get_title', ({ path }) => String(path).split('/').pop()!.replace('.penm', ''));
  track('read_file', ({ path }) => files.get(String(path)) ?? '');
  track('save_file', ({ path, content }) => void files.set(String(path), String(content)));
  track('exit_app', () => null);
  fake.on('list_trash', () => []);
  let listenId = 0;
  fake.on('plugin:event|listen', () => ++listenId);
  fake.on('plugin:event|unlisten', () => null);
  fake.on('plugin:updater|check', () => null);
  fake.on('plugin:window|close', () => null);
  return { fake, store, order, track, files, notePath };
}
