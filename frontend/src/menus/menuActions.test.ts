import type { Editor } from '@tiptap/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTestEditor, destroyTestEditors } from '../editor/testEditor';
import type { NoteNode } from '../api/types';
import { childrenOf, resetTreeStore, setTree } from '../store/treeStore';
import { type FakeBridge, installFakeBridge, removeBridge } from '../test/fakeBridge';
import {
  copyContent,
  copyTitle,
  type MenuNote,
  type MenuShell,
  moveFolderToTrash,
  moveNoteToTrash,
  plainTextOf,
  setRowAccent,
  setSelectionColor,
} from './menuActions';
import { answerWarning, currentWarning, resetWarning } from './warning';

const ROOT = '/home/u/vault';
const NOTE = `${ROOT}/Work/Plan.penm`;
const FOLDER = `${ROOT}/Work`;
const WRITE_TEXT = 'plugin:clipboard-manager|write_text';
const WRITE_HTML = 'plugin:clipboard-manager|write_html';

// The tree the explorer shows: the folder Work with the note Plan in it.
const tree: NoteNode[] = [
  { id: 1, path: FOLDER, title: 'Work', is_dir: true, parent: ROOT, accent_color: null, display_title: 'Work',
    modified_at: 0, created_at: 0, sort_index: null },
  { id: 2, path: NOTE, title: 'Plan', is_dir: false, parent: FOLDER, accent_color: null, display_title: 'Plan',
    modified_at: 0, created_at: 0, sort_index: null },
];
const shown = () => [...childrenOf(ROOT), ...childrenOf(FOLDER)].map((n) => [n.path, n.accent_color]);

let fake: FakeBridge;
/** Commands and shell calls, in the order they happened. */
let log: string[];
let openNote: string | null;

function answer(cmd: string, reply: (args: Record<string, unknown>) => unknown): void {
  fake.on(cmd, (args) => {
    const shown = cmd.startsWith('plugin:') ? JSON.stringify(args) : String(args.path ?? args.root ?? '');
    log.push(`${cmd} ${shown}`);
    return reply(args);
  });
}

function fail(cmd: string, text = 'No such file or directory (os error 2)'): void {
  answer(cmd, () => {
    throw new Error(text);
  });
}

function makeShell(over: Partial<MenuShell> = {}, note: Partial<MenuNote> = {}): MenuShell {
  return {
    activeFolderPath: null,
    setActiveFolderPath: (p) => void log.push(`setActiveFolderPath ${p}`),
    createFileFolder: (isDir, parent) => void log.push(`createFileFolder ${isDir} ${parent}`),
    beginRenameFolder: (p) => void log.push(`beginRenameFolder ${p}`),
    startup: async (folder) => void log.push(`startup ${folder ?? '-'}`),
    closeRightClick: () => void log.push('close'),
    setExplorerLocked: (v) => void log.push(`explorerLocked ${v}`),
    setToolbarLocked: (v) => void log.push(`toolbarLocked ${v}`),
    openPathAtOpening: openNote,
    note: {
      currentPath: () => openNote,
      flush: async () => void log.push('flush'),
      settleTitle: async () => {},
      guardedDelete: async (path, isDir, op) => {
        log.push(`gate ${path} ${isDir}`);
        try {
          await op();
        } finally {
          log.push('gate end');
        }
      },
      onRestorePreviousVersion: async (p) => (log.push(`restore ${p}`), 'restored'),
      ...note,
    },
    ...over,
  };
}

// Lets the actions' detached steps (tree re-read, start-up) run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  fake = installFakeBridge();
  log = [];
  openNote = null;
  resetTreeStore();
  setTree(tree, ROOT);
  answer('read_tree', () => []);
  answer(WRITE_TEXT, () => null);
  answer(WRITE_HTML, () => null);
});

afterEach(() => {
  removeBridge();
  resetWarning();
});

describe('Copy Title', () => {
  it('copies the title as plain text, then closes the menu; the tree is not read', async () => {
    answer('get_title', () => 'Quarterly plan');
    await copyTitle(NOTE, makeShell());
    await settle();
    expect(log).toEqual([`get_title ${NOTE}`, `${WRITE_TEXT} {"text":"Quarterly plan"}`, 'close']);
  });

  it('stops with the menu open when the title cannot be read', async () => {
    fail('get_title');
    await expect(copyTitle(NOTE, makeShell())).rejects.toThrow('os error 2');
    await settle();
    expect(log).toEqual([`get_title ${NOTE}`]);
  });

  it('closes the menu although the clipboard refuses', async () => {
    answer('get_title', () => 'Plan');
    fail(WRITE_TEXT, 'clipboard unavailable');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await copyTitle(NOTE, makeShell());
    await settle();
    expect(log.slice(2)).toEqual(['close']);
  });
});

describe('Copy Content', () => {
  it('writes the HTML with its text run together as the plain alternative', async () => {
    answer('read_file', () => '<p>a</p><p>b</p>');
    await copyContent(NOTE, makeShell());
    await settle();
    expect(log).toEqual([
      `read_file ${NOTE}`,
      `${WRITE_HTML} {"html":"<p>a</p><p>b</p>","altText":"ab"}`,
      'close',
    ]);
  });

  it('writes the open note’s pending text before reading it', async () => {
    openNote = NOTE;
    answer('read_file', () => '<p>typed just now</p>');
    await copyContent(NOTE, makeShell());
    expect(log.slice(0, 2)).toEqual(['flush', `read_file ${NOTE}`]);
  });

  it('does not flush for a note that is not open', async () => {
    openNote = `${ROOT}/Other.penm`;
    answer('read_file', () => '<p>x</p>');
    await copyContent(NOTE, makeShell());
    expect(log).not.toContain('flush');
  });

  it('falls back to plain text when the HTML write fails', async () => {
    answer('read_file', () => '<p>a</p><p>b</p>');
    fail(WRITE_HTML, 'no html target');
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    await copyContent(NOTE, makeShell());
    expect(log.slice(2)).toEqual([`${WRITE_TEXT} {"text":"ab"}`, 'close']);
    expect(err).toHaveBeenCalledTimes(1);
  });

  it('stops with the menu open when the plain-text write fails too', async () => {
    answer('read_file', () => '<p>a</p>');
    fail(WRITE_HTML);
    fail(WRITE_TEXT);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(copyContent(NOTE, makeShell())).rejects.toThrow();
    expect(log).not.toContain('close');
  });

  it('stops before the clipboard when the note cannot be read', async () => {
    fail('read_file');
    await expect(copyContent(NOTE, makeShell())).rejects.toThrow();
    expect(log).toEqual([`read_file ${NOTE}`]);
  });
});

describe('plainTextOf', () => {
  it.each([
    ['<p>a</p><p>b</p>', 'ab'],
    ['<h1>Title</h1><ul><li><p>one</p></li><li><p>two</p></li></ul>', 'Titleonetwo'],
    ['<p>x &amp; y</p>', 'x & y'],
    ['', ''],
  ])('%j → %j', (html, text) => {
    expect(plainTextOf(html)).toBe(text);
  });

  it('parses without running or loading anything', () => {
    const before = document.body.innerHTML;
    const text = plainTextOf('<p>a<img src="x" onerror="window.__ran = true"><script>window.__ran = true</script></p>');
    expect(text).toBe('awindow.__ran = true');
    expect((window as { __ran?: boolean }).__ran).toBeUndefined();
    expect(document.body.innerHTML).toBe(before);
  });
});

describe('Move to Trash of a note', () => {
  it('deletes through the path gate without asking, takes the row away, opens a note and closes', async () => {
    answer('delete_file', () => null);
    await moveNoteToTrash(NOTE, makeShell());
    await settle();
    expect(log).toEqual([`gate ${NOTE} false`, `delete_file ${NOTE}`, 'gate end', 'startup -', 'close']);
    expect(shown()).toEqual([[FOLDER, null]]);
    expect(currentWarning()).toBeNull();
  });

  it('stops with the menu open when the delete fails', async () => {
    fail('delete_file', 'Permission denied (os error 13)');
    await expect(moveNoteToTrash(NOTE, makeShell())).rejects.toThrow('os error 13');
    await settle();
    expect(log).toEqual([`gate ${NOTE} false`, `delete_file ${NOTE}`, 'gate end']);
  });
});

describe('Move to Trash of a folder', () => {
  async function answerWith(answerBool: boolean): Promise<void> {
    await vi.waitFor(() => expect(currentWarning()).not.toBeNull());
    expect(currentWarning()).toEqual({
      main_warning: 'Delete this folder?',
      sub_warning: 'It and all of its notes will move to Recently Deleted.',
      options: [
        { label: 'Cancel', bool: false },
        { label: 'Delete', bool: true, color: '#FF4F4F' },
      ],
    });
    answerWarning(answerBool);
  }

  it('closes the menu, asks, and changes nothing on Cancel', async () => {
    const done = moveFolderToTrash(FOLDER, makeShell({ activeFolderPath: FOLDER }));
    expect(log).toEqual(['close']);
    await answerWith(false);
    await done;
    await settle();
    expect(log).toEqual(['close']);
    expect(fake.invoke).not.toHaveBeenCalled();
  });

  it('makes the parent the active folder when the active folder goes, and opens a note there', async () => {
    answer('get_parent', () => ROOT);
    answer('delete_folder', () => null);
    const done = moveFolderToTrash(FOLDER, makeShell({ activeFolderPath: `${FOLDER}/Sub` }));
    await answerWith(true);
    await done;
    await settle();
    expect(log).toEqual([
      'close',
      `gate ${FOLDER} true`,
      `get_parent ${FOLDER}`,
      `setActiveFolderPath ${ROOT}`,
      `delete_folder ${FOLDER}`,
      'gate end',
      `startup ${ROOT}`,
      'close',
    ]);
    expect(shown()).toEqual([]);
  });

  it('leaves an unrelated active folder alone', async () => {
    answer('delete_folder', () => null);
    const done = moveFolderToTrash(FOLDER, makeShell({ activeFolderPath: `${ROOT}/Workshop` }));
    await answerWith(true);
    await done;
    await settle();
    expect(log).toEqual([
      'close',
      `gate ${FOLDER} true`,
      `delete_folder ${FOLDER}`,
      'gate end',
      'startup -',
      'close',
    ]);
    expect(shown()).toEqual([]);
  });

  it('does not delete when the parent cannot be read', async () => {
    fail('get_parent', 'Query returned no rows');
    answer('delete_folder', () => null);
    const done = moveFolderToTrash(FOLDER, makeShell({ activeFolderPath: FOLDER }));
    await answerWith(true);
    await expect(done).rejects.toThrow('Query returned no rows');
    await settle();
    expect(log).toEqual(['close', `gate ${FOLDER} true`, `get_parent ${FOLDER}`, 'gate end']);
  });

  it('stops after a failed delete', async () => {
    fail('delete_folder');
    const done = moveFolderToTrash(FOLDER, makeShell());
    await answerWith(true);
    await expect(done).rejects.toThrow();
    await settle();
    expect(log).toEqual(['close', `gate ${FOLDER} true`, `delete_folder ${FOLDER}`, 'gate end']);
  });
});

describe('colour row of a row', () => {
  it.each([['coral'], ['']])('sends %j as the accent, shows it on the row and closes', async (title) => {
    answer('set_accent', () => null);
    await setRowAccent(NOTE, title, makeShell());
    await settle();
    expect(fake.calls('set_accent')).toEqual([{ path: NOTE, accent_color: title, accentColor: title }]);
    expect(log).toEqual([`set_accent ${NOTE}`, 'close']);
    expect(shown()).toEqual([
      [FOLDER, null],
      [NOTE, title],
    ]);
  });

  it('logs a failure and still closes and re-reads', async () => {
    fail('set_accent', 'database is locked');
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    await setRowAccent(FOLDER, 'amber', makeShell());
    await settle();
    expect(err).toHaveBeenCalledWith('setAccent failed', expect.objectContaining({ message: 'database is locked' }));
    expect(log).toEqual([`set_accent ${FOLDER}`, 'close', `read_tree ${ROOT}`]);
  });
});

describe('colour row of the editor', () => {
  let editor: Editor;
  beforeEach(() => {
    editor = createTestEditor({ content: '<p>hello</p>' });
    editor.commands.selectAll();
  });
  afterEach(destroyTestEditors);

  it.each([
    ['coral', '#FF4F4F'],
    ['amber', '#FFC94D'],
    ['emerald', '#1DBF73'],
    ['cerulean', '#60A5FA'],
  ])('writes %s as %s into the selection, then closes without a re-read', async (name, hex) => {
    setSelectionColor(editor, name, makeShell());
    expect(editor.getHTML()).toBe(`<p><span style="color: ${hex}">hello</span></p>`);
    await vi.waitFor(() => expect(document.activeElement).toBe(editor.view.dom));
    await settle();
    expect(log).toEqual(['close']);
  });

  it('removes the colour for the empty entry', () => {
    editor.commands.setContent('<p><span style="color: #FF4F4F">hello</span></p>');
    editor.commands.selectAll();
    setSelectionColor(editor, '', makeShell());
    expect(editor.getHTML()).toBe('<p>hello</p>');
  });
});

describe('after a title edit left without Enter', () => {
  const RENAMED = `${ROOT}/Work/Roadmap.penm`;
  const OTHER = `${ROOT}/Work/Other.penm`;

  // The menu opened on `row` while `open` was the open note; settling the title renames
  // the open note to RENAMED.
  function renamingShell(open: string): MenuShell {
    openNote = open;
    return makeShell(
      { openPathAtOpening: open },
      {
        settleTitle: async () => {
          await settle();
          log.push('title settled');
          if (openNote === NOTE) openNote = RENAMED;
        },
      },
    );
  }

  const actions: [string, (row: string, shell: MenuShell) => Promise<unknown>, string][] = [
    ['Copy Title', copyTitle, 'get_title'],
    ['Copy Content', copyContent, 'read_file'],
    ['Move to Trash', moveNoteToTrash, 'delete_file'],
    ['a colour', (row, shell) => setRowAccent(row, 'amber', shell), 'set_accent'],
  ];

  // Each action on the open note's row, and on another note's row.
  const cases = actions.flatMap(([name, action, cmd]) => [
    [name, 'the open note', NOTE, RENAMED, action, cmd] as const,
    [name, 'another note', OTHER, OTHER, action, cmd] as const,
  ]);

  it.each(cases)('%s of %s acts on %s as it is now', async (_name, _which, row, expected, action, cmd) => {
    for (const c of ['get_title', 'read_file', 'delete_file', 'set_accent']) answer(c, () => '');
    await action(row, renamingShell(NOTE));
    await settle();
    expect(log[0]).toBe('title settled');
    expect(log.filter((l) => l.startsWith(`${cmd} `))).toEqual([`${cmd} ${expected}`]);
  });

  it('Move to Trash of a folder waits for the retitle of a note inside it', async () => {
    answer('delete_folder', () => null);
    const done = moveFolderToTrash(FOLDER, renamingShell(NOTE));
    await settle();
    answerWarning(true);
    await done;
    expect(log.indexOf('title settled')).toBeLessThan(log.indexOf(`gate ${FOLDER} true`));
  });
});
