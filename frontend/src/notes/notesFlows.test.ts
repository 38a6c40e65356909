import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { NoteNode } from '../api/types';
import { commitTitle, type CommitTitleDeps } from './commitTitle';
import { createStore } from '../store/createStore';
import { createOpenNote, type CreateOpenNoteDeps, type OpenNote } from './createOpenNote';
import { createEditorSlot } from './editorSlot';
import { openNote, type OpenNoteDeps } from './openNote';
import { onRestorePreviousVersion, type RestoreDeps } from './restoreVersion';
import { createSaveController } from './saveController';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('openNote', () => {
  function deps(over: Partial<OpenNoteDeps> = {}) {
    const log: string[] = [];
    const d: OpenNoteDeps = {
      currentPath: () => 'A',
      flush: async () => void log.push('flush'),
      readTitle: async (p) => (log.push(`title ${p}`), `T${p}`),
      readContent: async (p) => (log.push(`read ${p}`), `<p>${p}</p>`),
      setCurrentNote: async (p) => void log.push(`switch ${p}`),
      applyTitle: (t) => void log.push(`apply ${t}`),
      loadContent: (h) => void log.push(`load ${h}`),
      ...over,
    };
    return { d, log };
  }

  it('reads before it switches, then shows title and text', async () => {
    const { d, log } = deps();
    await expect(openNote('B', d)).resolves.toBe('opened');
    expect(log).toEqual(['title B', 'read B', 'switch B', 'apply TB', 'load <p>B</p>']);
  });

  it('the open note clicked again is flushed, not reloaded', async () => {
    const { d, log } = deps();
    await expect(openNote('A', d)).resolves.toBe('flushed');
    expect(log).toEqual(['flush']);
  });

  it('a failed read leaves the previous note open', async () => {
    const { d, log } = deps({
      readContent: () => Promise.reject(new Error('No such file or directory (os error 2)')),
    });
    await expect(openNote('B', d)).rejects.toThrow('os error 2');
    expect(log).toEqual(['title B']);
  });

  it('of two quick clicks whose reads answer out of order, the last one wins', async () => {
    const slow = deferred<string>();
    let token = 0;
    const shown: string[] = [];
    const make = (mine: number, read: (p: string) => Promise<string>) =>
      deps({
        readContent: read,
        loadContent: (h) => void shown.push(h),
        isCurrent: () => mine === token,
      }).d;
    const first = openNote('B', make(++token, () => slow.promise));
    const second = openNote('C', make(++token, async () => '<p>C</p>'));
    await second;
    slow.resolve('<p>B</p>');
    await expect(first).resolves.toBe('superseded');
    expect(shown).toEqual(['<p>C</p>']);
  });
});

describe('commitTitle', () => {
  const node = (path: string) => ({ path }) as NoteNode;

  function setup(over: Partial<CommitTitleDeps> = {}) {
    const events: string[] = [];
    let open: string | null = '/v/Old.penm';
    const controller = createSaveController({
      save: async (p, h) => void events.push(`save ${p} ${h}`),
    });
    const d: CommitTitleDeps = {
      currentPath: () => open,
      editingTitle: ' New ',
      committedTitle: 'Old',
      holdSaves: controller.holdSaves,
      recordMove: controller.recordMove,
      moveMark: controller.moveMark,
      followMoves: controller.followMoves,
      setTitle: async (p, t) => (events.push(`set_title ${p} ${t}`), node('/v/New.penm')),
      setCurrentNote: async (p, o) => {
        open = p;
        await controller.setActiveNote(p, o);
      },
      applyTitle: (t) => void events.push(`apply ${t}`),
      showRetitled: (n) => void events.push(`shown ${n.path}`),
      onStructural: (m) => void events.push(`structural ${m}`),
      onError: () => void events.push('error'),
      onCommitted: () => void events.push('committed'),
      ...over,
    };
    return { d, events, controller, setOpen: (p: string | null) => (open = p) };
  }

  it.each([
    ['unchanged apart from spaces', { editingTitle: ' Old  ' }, 'noop', ['committed']],
    ['blank', { editingTitle: '   ' }, 'structural', ["structural Title can't be empty."]],
    [
      'refused by the back end',
      {
        setTitle: () => Promise.reject(new Error('Only .penm notes have a display title.')),
      },
      'error',
      ['error'],
    ],
    [
      'renamed',
      {},
      'renamed',
      ['set_title /v/Old.penm New', 'shown /v/New.penm', 'apply New', 'committed'],
    ],
  ] as const)('%s', async (_name, over, result, events) => {
    const h = setup(over as Partial<CommitTitleDeps>);
    await h.controller.setActiveNote('/v/Old.penm');
    await expect(commitTitle(h.d)).resolves.toBe(result);
    expect(h.events).toEqual(events);
  });

  it('an answer after another note was opened does not point the open note at the retitled one', async () => {
    const answer = deferred<NoteNode>();
    const h = setup({ setTitle: () => answer.promise });
    await h.controller.setActiveNote('/v/Old.penm');
    const done = commitTitle(h.d);
    await vi.advanceTimersByTimeAsync(0);
    h.setOpen('/v/Other.penm');
    answer.resolve(node('/v/New.penm'));
    await expect(done).resolves.toBe('renamed');
    expect(h.events).not.toContain('apply New');
  });
});

describe('onRestorePreviousVersion', () => {
  function setup(over: Partial<RestoreDeps> = {}) {
    const events: string[] = [];
    const saves: string[] = [];
    let open: string | null = '/v/Idea.penm';
    const controller = createSaveController({ save: async (p, h) => void saves.push(`${p} ${h}`) });
    const d: RestoreDeps = {
      listSnapshots: async () => [{ ts_millis: 1_700_000_000_000 }, { ts_millis: 1 }],
      restoreSnapshot: async (p, ts) => void events.push(`restore ${p} ${ts}`),
      refreshFolder: async (p) => void events.push(`refresh ${p}`),
      loadNote: async () => '<p>old</p>',
      message: async (text) => void events.push(`message ${text}`),
      ask: async (text) => (events.push(`ask ${text}`), true),
      currentPath: () => open,
      holdSaves: controller.holdSaves,
      dropPending: controller.dropPending,
      loadContent: (html) => void events.push(`load ${html}`),
      ...over,
    };
    return { d, events, saves, controller, setOpen: (p: string | null) => (open = p) };
  }

  it('without snapshots it says so and asks nothing', async () => {
    const h = setup({ listSnapshots: async () => [] });
    await expect(onRestorePreviousVersion('/v/Idea.penm', h.d)).resolves.toBe('none');
    expect(h.events).toEqual(['message No previous versions are available for this note yet.']);
  });

  it('versions that cannot be read are not "none": the error is shown and nothing asked', async () => {
    const h = setup({
      listSnapshots: () => Promise.reject(new Error('Permission denied (os error 13)')),
    });
    await expect(onRestorePreviousVersion('/v/Idea.penm', h.d)).resolves.toBe('failed');
    expect(h.events).toEqual([
      'message Could not list the previous versions of this note: Permission denied (os error 13)',
    ]);
  });

  it('asks with the name and date, and a refusal changes nothing', async () => {
    const h = setup({ ask: async (t) => (h.events.push(`ask ${t}`), false) });
    await expect(onRestorePreviousVersion('C:\\v\\Idea.penm', h.d)).resolves.toBe('declined');
    const when = new Date(1_700_000_000_000).toLocaleString();
    expect(h.events).toEqual([
      `ask Restore "Idea" to its version from ${when}? The current version is kept as a snapshot.`,
    ]);
  });

  it('a failed restore is shown and leaves the editor alone', async () => {
    const h = setup({ restoreSnapshot: () => Promise.reject(new Error('EIO')) });
    await expect(onRestorePreviousVersion('/v/Idea.penm', h.d)).resolves.toBe('failed');
    expect(h.events.at(-1)).toBe('message Could not restore the previous version.');
  });

  it('typing during the restore does not overwrite the restored version', async () => {
    const answer = deferred<void>();
    const h = setup({ restoreSnapshot: () => answer.promise });
    await h.controller.setActiveNote('/v/Idea.penm');
    h.controller.requestSave('<p>before</p>');
    const done = onRestorePreviousVersion('/v/Idea.penm', h.d);
    await vi.advanceTimersByTimeAsync(0);
    h.controller.requestSave('<p>during</p>');
    await vi.advanceTimersByTimeAsync(1000);
    answer.resolve();
    await expect(done).resolves.toBe('restored');
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.saves).toEqual(['/v/Idea.penm <p>before</p>']);
    expect(h.events.at(-1)).toBe('load <p>old</p>');
  });

  it('does not load the restored text into another note opened meanwhile', async () => {
    const h = setup({
      refreshFolder: async () => {
        h.setOpen('/v/Other.penm');
      },
    });
    await expect(onRestorePreviousVersion('/v/Idea.penm', h.d)).resolves.toBe('restored');
    expect(h.events.some((e) => e.startsWith('load'))).toBe(false);
  });
});

describe('the open note', () => {
  const node = (path: string) => ({ path }) as NoteNode;

  // The open note over fake commands and stores, with an editor that has the focus. The
  // log holds what reaches the back end and the page: saves, retitles, tree changes and
  // what the editor was loaded with.
  function setup(api: Partial<CreateOpenNoteDeps['api']> = {}, { attached = true } = {}) {
    const log: string[] = [];
    const saves = () => log.filter((e) => e.startsWith('save '));
    const part = {
      setEditorContent: (_editor: Editor, html?: string | null) => void log.push(`load ${html ?? ''}`),
      editorSink: () => ({ text: () => {}, key: () => {} }),
    };
    const slot = createEditorSlot({ loaded: createStore(part), load: async () => part });
    const attach = () =>
      slot.attach({ isDestroyed: false, commands: { focus: () => true }, view: { hasFocus: () => true } } as unknown as Editor);
    if (attached) attach();
    const note: OpenNote = createOpenNote({
      api: {
        getTitle: async (p) => p.replace(/^.*\//, '').replace('.penm', ''),
        setTitle: async (p, t) => (log.push(`set_title ${p} ${t}`), node(`/v/${t}.penm`)),
        saveFile: async (p, html) => (log.push(`save ${p} ${html}`), null),
        listSnapshots: async () => [],
        restoreSnapshot: async () => null,
        writesAnswered: async () => {},
        loadNote: async (p) => `<p>${p}</p>`,
        ...api,
      },
      dialogs: { message: async () => undefined, ask: async () => false },
      stores: {
        treeChanged: (change) => void log.push(`tree ${change.kind}`),
        refreshLevel: async () => {},
        reportSavedAgain: () => {},
        setUnsavedNotes: () => {},
      },
      editorSlot: slot,
      document,
      timers: { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (timer) => clearTimeout(timer) },
      focus: { onFocus: () => {}, onBlur: () => {} },
    });
    const type = (html: string) => note.editorHost.handlers.onChange(() => html);
    return { note, log, saves, type, attach };
  }

  it('opens a note with its title and text, unmarked', async () => {
    const h = setup();
    await h.note.changeContent('/v/Idea.penm');
    expect(h.note.view.get()).toEqual({ path: '/v/Idea.penm', editingTitle: 'Idea', titleInvalid: false, titleMessage: null });
    expect(h.log).toEqual(['load <p>/v/Idea.penm</p>']);
  });

  it('a note asked for before the editor exists opens once it is there, the last one asked for', async () => {
    const h = setup({}, { attached: false });
    expect(h.note.editorHost.wanted.get()).toBe(false);
    const first = h.note.changeContent('/v/A.penm');
    const second = h.note.changeContent('/v/B.penm');
    await vi.advanceTimersByTimeAsync(0);
    // The page is asked to create the editor; nothing opens without it.
    expect(h.note.editorHost.wanted.get()).toBe(true);
    expect(h.note.currentPath()).toBeNull();
    expect(h.log).toEqual([]);
    h.attach();
    await Promise.all([first, second]);
    expect(h.note.view.get()).toMatchObject({ path: '/v/B.penm', editingTitle: 'B' });
    expect(h.log).toEqual(['load <p>/v/B.penm</p>']);
  });

  it.each([
    ['blank', '   ', '   ', true, "Title can't be empty."],
    ['dots', ' .. ', ' .. ', true, "Title can't be '.' or '..'."],
    ['the committed title with spaces', ' Idea ', ' Idea ', false, null],
    ['another valid title', 'Plan', 'Plan', false, null],
    ['control characters dropped', 'Pl\u0007an\n', 'Plan', false, null],
  ] as const)('judges the field as it is typed: %s', async (_name, typed, shown, invalid, message) => {
    const h = setup();
    await h.note.changeContent('/v/Idea.penm');
    h.note.onTitleChange(typed);
    expect(h.note.view.get()).toEqual({ path: '/v/Idea.penm', editingTitle: shown, titleInvalid: invalid, titleMessage: message });
    h.note.revertTitle();
    expect(h.note.view.get()).toMatchObject({ editingTitle: 'Idea', titleInvalid: false, titleMessage: null });
  });

  // Opens `path` and types "1", commits the title " New " while `set_title` waits for
  // `answer`, and types "12" while it does, `ms` before going on.
  async function retitleInFlight(path: string, answer: Promise<NoteNode>, ms: number) {
    const h = setup({ setTitle: () => answer });
    await h.note.changeContent(path);
    h.type('<p>1</p>');
    h.note.onTitleChange(' New ');
    const done = h.note.commitTitleField();
    await vi.advanceTimersByTimeAsync(0);
    h.type('<p>12</p>');
    await vi.advanceTimersByTimeAsync(ms);
    return { h, done };
  }

  it('text typed while the retitle is in flight is written under the new name only', async () => {
    const answer = deferred<NoteNode>();
    const { h, done } = await retitleInFlight('/v/Old.penm', answer.promise, 1000);
    answer.resolve(node('/v/New.penm'));
    await expect(done).resolves.toBe('renamed');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saves()).toEqual(['save /v/Old.penm <p>1</p>', 'save /v/New.penm <p>12</p>']);
    // The field keeps the text as typed; the note follows its new name.
    expect(h.note.view.get()).toMatchObject({ path: '/v/New.penm', editingTitle: ' New ', titleInvalid: false });
  });

  // The back end renamed the note before it moved the folder; `set_title` waits for its
  // answer while the folder is renamed.
  it.each([
    ['the rename answers first', ['rename', 'title']],
    ['the retitle answers first', ['title', 'rename']],
  ] as const)(
    'a folder rename crossing a slow retitle keeps every text in one note: %s',
    async (_name, order) => {
      const title = deferred<NoteNode>();
      const rename = deferred<void>();
      const { h, done } = await retitleInFlight('/v/Box/Old.penm', title.promise, 500);
      const moved = h.note.guardedMove('/v/Box', async () => {
        await rename.promise;
        return '/v/Box2';
      });
      await vi.advanceTimersByTimeAsync(0);
      h.type('<p>123</p>');
      await vi.advanceTimersByTimeAsync(500);
      for (const step of order) {
        if (step === 'rename') rename.resolve();
        else title.resolve(node('/v/Box/New.penm'));
        await vi.advanceTimersByTimeAsync(0);
      }
      await Promise.all([done, moved]);
      h.type('<p>1234</p>');
      await h.note.flush();
      expect(h.note.currentPath()).toBe('/v/Box2/New.penm');
      expect(h.saves()).toEqual([
        'save /v/Box/Old.penm <p>1</p>',
        'save /v/Box2/New.penm <p>123</p>',
        'save /v/Box2/New.penm <p>1234</p>',
      ]);
    },
  );

  it.each([
    ['the open note', '/v/Box/Idea.penm', false, true],
    ['a folder that holds it', '/v/Box', true, true],
    ['another note', '/v/Box/Other.penm', false, false],
    ['a folder beside it', '/v/Boxes', true, false],
  ] as const)('moving %s to the trash', async (_name, path, isDir, affected) => {
    const h = setup();
    await h.note.changeContent('/v/Box/Idea.penm');
    h.type('<p>typed</p>');
    await h.note.guardedDelete(path, isDir, async () => void h.log.push(`delete ${path}`));
    h.type('<p>after</p>');
    await h.note.flush();
    if (affected) {
      // The pending text reaches the note first; then the editor is empty and writes nothing.
      expect(h.log.slice(1)).toEqual(['save /v/Box/Idea.penm <p>typed</p>', 'load ', `delete ${path}`]);
      expect(h.note.view.get()).toEqual({ path: null, editingTitle: '', titleInvalid: false, titleMessage: null });
    } else {
      // Nothing is written before the delete, or lost: the note stays open.
      expect(h.log.slice(1)).toEqual([
        `delete ${path}`,
        'save /v/Box/Idea.penm <p>typed</p>',
        'save /v/Box/Idea.penm <p>after</p>',
      ]);
      expect(h.note.currentPath()).toBe('/v/Box/Idea.penm');
    }
  });
});
