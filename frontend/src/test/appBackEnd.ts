// Test helper: the back end and the shell as the whole page meets them at start, on a fake
// bridge: a data folder holding notes (title and text by path), the settings store, the
// window's events and the update check. Notes are saved into `files`.
import type { NoteNode } from '../api/types';
import { resetTreeStore } from '../store/treeStore';
import { resetSettingsStore } from '../utils/settingsCache';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { installFakeSettingsStore } from './fakeSettingsStore';
import { resetPageStores } from './resetPage';

export const DATA_FOLDER = '/home/u/.local/share/Penmoor Notes/data';

export interface AppBackEnd {
  fake: FakeBridge;
  /** The notes' texts by path; a save replaces one. */
  files: Map<string, string>;
  /** The data folder's notes, by title. */
  notePath: (title: string) => string;
}

export function noteAt(id: number, title: string): NoteNode {
  return {
    id,
    path: `${DATA_FOLDER}/${title}.penm`,
    title,
    is_dir: false,
    parent: DATA_FOLDER,
    accent_color: null,
    display_title: title,
    modified_at: 0,
    created_at: 0,
    sort_index: null,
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
  installFakeSettingsStore(fake, { Sort: 'Alphabetical', ...settings });
  const notePath = (title: string) => `${DATA_FOLDER}/${title}.penm`;
  const files = new Map(Object.entries(texts).map(([title, html]) => [notePath(title), html]));
  const nodes = Object.keys(texts).map((title, i) => noteAt(i + 1, title));
  fake.on('get_base_dir_path', () => DATA_FOLDER);
  fake.on('reconcile_tree', () => null);
  fake.on('read_tree', () => nodes);
  fake.on('set_order', () => null);
  fake.on('get_title', ({ path }) => String(path).split('/').pop()!.replace('.penm', ''));
  fake.on('read_file', ({ path }) => files.get(String(path)) ?? '');
  fake.on('save_file', ({ path, content }) => void files.set(String(path), String(content)));
  fake.on('list_trash', () => []);
  let listenId = 0;
  fake.on('plugin:event|listen', () => ++listenId);
  fake.on('plugin:event|unlisten', () => null);
  fake.on('plugin:updater|check', () => null);
  fake.on('plugin:window|close', () => null);
  return { fake, files, notePath };
}
