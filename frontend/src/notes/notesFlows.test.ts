import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteNode } from '../api/types';
import { commitTitle, type CommitTitleDeps } from './commitTitle';
import { rebasePath } from '../rules/paths';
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

  it('text typed while the retitle is in flight is written under the new name only', async () => {
    const answer = deferred<NoteNode>();
    const h = setup({ setTitle: () => answer.promise });
    await h.controller.setActiveNote('/v/Old.penm');
    h.controller.requestSave('<p>1</p>');
    const done = commitTitle(h.d);
    await vi.advanceTimersByTimeAsync(0);
    h.controller.requestSave('<p>12</p>');
    await vi.advanceTimersByTimeAsync(1000);
    answer.resolve(node('/v/New.penm'));
    await done;
    await vi.advanceTimersByTimeAsync(0);
    expect(h.events.filter((e) => e.startsWith('save'))).toEqual([
      'save /v/Old.penm <p>1</p>',
      'save /v/New.penm <p>12</p>',
    ]);
  });

  // The folder rename runs the way App's `guardedMove` does, while `set_title` waits for
  // its answer; the back end renamed the note before it moved the folder.
  it.each([
    ['the rename answers first', ['rename', 'title']],
    ['the retitle answers first', ['title', 'rename']],
  ] as const)(
    'a folder rename crossing a slow retitle keeps every text in one note: %s',
    async (_name, order) => {
      const title = deferred<NoteNode>();
      const rename = deferred<void>();
      const h = setup({ setTitle: () => title.promise });
      h.setOpen('/v/Box/Old.penm');
      await h.controller.setActiveNote('/v/Box/Old.penm');
      h.controller.requestSave('<p>1</p>');
      const done = commitTitle(h.d);
      await vi.advanceTimersByTimeAsync(0);
      h.controller.requestSave('<p>12</p>');
      await vi.advanceTimersByTimeAsync(500);
      const moved = h.controller.holdSaves({ flush: true }, async () => {
        await rename.promise;
        h.controller.recordMove('/v/Box', '/v/Box2');
        const open = h.d.currentPath()!;
        await h.d.setCurrentNote(rebasePath(open, '/v/Box', '/v/Box2'), { carryPending: true });
      });
      await vi.advanceTimersByTimeAsync(0);
      h.controller.requestSave('<p>123</p>');
      await vi.advanceTimersByTimeAsync(500);
      for (const step of order) {
        if (step === 'rename') rename.resolve();
        else title.resolve(node('/v/Box/New.penm'));
        await vi.advanceTimersByTimeAsync(0);
      }
      await Promise.all([done, moved]);
      h.controller.requestSave('<p>1234</p>');
      await h.controller.flush();
      expect(h.d.currentPath()).toBe('/v/Box2/New.penm');
      expect(h.events.filter((e) => e.startsWith('save'))).toEqual([
        'save /v/Box/Old.penm <p>1</p>',
        'save /v/Box2/New.penm <p>123</p>',
        'save /v/Box2/New.penm <p>1234</p>',
      ]);
    },
  );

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
