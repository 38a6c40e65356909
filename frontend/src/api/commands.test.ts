import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeBridge, type FakeBridge } from '../test/fakeBridge';
import * as api from './commands';

describe('command wrappers', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => removeBridge());

  // Two-word keys go out twice, snake_case first; the back end reads the camelCase one.
  it.each([
    ['save_file', () => api.saveFile('/v/a.penm', '<p>x</p>'), { path: '/v/a.penm', content: '<p>x</p>' }],
    ['reorder_children', () => api.reorderChildren('/v', [3, 1]), { parent: '/v', ordered_ids: [3, 1], orderedIds: [3, 1] }],
    ['move_node', () => api.moveNode('/v/a.penm', '/v/F'), { path: '/v/a.penm', new_parent: '/v/F', newParent: '/v/F' }],
    ['rename_folder', () => api.renameFolder('/v/F', 'G'), { path: '/v/F', new_name: 'G', newName: 'G' }],
    ['set_title', () => api.setTitle('/v/a.penm', 'B'), { path: '/v/a.penm', new_title: 'B', newTitle: 'B' }],
    ['restore_snapshot', () => api.restoreSnapshot('/v/a.penm', 17), { path: '/v/a.penm', ts_millis: 17, tsMillis: 17 }],
    ['set_accent', () => api.setAccent('/v/a.penm', ''), { path: '/v/a.penm', accent_color: '', accentColor: '' }],
    ['create_note', () => api.createNote('/v', 'Idea'), { parent: '/v', title: 'Idea' }],
    ['list_trash', () => api.listTrash(), {}],
    ['purge_trash', () => api.purgeTrash(true), { all: true }],
  ])('%s', async (cmd, call, args) => {
    fake.on(cmd, () => null);
    await call();
    const sent = fake.calls(cmd);
    expect(sent).toHaveLength(1);
    expect(Object.entries(sent[0]!)).toEqual(Object.entries(args));
  });

  it('hands the back end error text back as the rejection', async () => {
    fake.on('read_file', () => {
      throw new Error('No such file or directory (os error 2)');
    });
    await expect(api.readFile('/v/x.penm')).rejects.toThrow('No such file or directory (os error 2)');
  });
});

describe('writesAnswered', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => removeBridge());

  /** A command whose answers wait until `answer` is called, one per call. */
  function held(cmd: string, fail = false) {
    const waiting: (() => void)[] = [];
    fake.on(cmd, () => new Promise<null>((resolve, reject) => {
      waiting.push(() => (fail ? reject(new Error('refused')) : resolve(null)));
    }));
    return { answer: () => waiting.shift()!(), pending: () => waiting.length };
  }

  async function settled(p: Promise<void>): Promise<boolean> {
    let done = false;
    void p.then(() => (done = true));
    await new Promise((resolve) => setTimeout(resolve, 5));
    return done;
  }

  it('resolves at once with nothing in flight, and does not wait for reads', async () => {
    const reads = held('read_tree');
    void api.readTree('/v');
    expect(await settled(api.writesAnswered())).toBe(true);
    reads.answer();
  });

  it('waits for every write sent, failed ones too, and for one chained on an answer', async () => {
    const moves = held('move_node', true);
    const reorders = held('reorder_children');
    void api.moveNode('/v/a.penm', '/v/F').catch(() => {});
    // A queue that sends its next reorder once the one before has answered.
    const first = api.reorderChildren('/v', [1, 2]);
    void first.then(() => api.reorderChildren('/v', [2, 1]));

    const exit = api.writesAnswered();
    expect(await settled(exit)).toBe(false);
    moves.answer();
    expect(await settled(exit)).toBe(false);
    reorders.answer();
    await vi.waitFor(() => expect(reorders.pending()).toBe(1));
    expect(await settled(exit)).toBe(false);
    reorders.answer();
    expect(await settled(exit)).toBe(true);
    expect(fake.calls('reorder_children').map((a) => a.orderedIds)).toEqual([[1, 2], [2, 1]]);
  });
});

