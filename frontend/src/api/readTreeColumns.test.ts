// readTreeColumns: the shell's tree columns through the tree reader's worker where the
// bridge and the page have them, the JSON listing as columns where they do not.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import type { NoteNode } from './types';

const nodes: NoteNode[] = [
  { id: 1, path: '/v/a.penm', title: 'a', is_dir: false, parent: '/v', accent_color: null,
    display_title: 'A', modified_at: 1, created_at: 2, sort_index: null },
];

// A worker that answers each request as `answer` says, recording what it was sent.
class FakeWorker {
  static sent: unknown[] = [];
  static answer: 'columns' | 'error' | 'fail' = 'columns';
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  postMessage(request: { id: number; pieces: string[] }) {
    FakeWorker.sent.push(request);
    setTimeout(() => {
      if (FakeWorker.answer === 'fail') {
        this.onerror?.(new Event('error'));
      } else if (FakeWorker.answer === 'error') {
        this.onmessage?.({ data: { id: request.id, error: 'the answer of read_tree is no longer available' } } as MessageEvent);
      } else {
        this.onmessage?.({ data: { id: request.id, columns: { count: 42 }, took: { fetch: 1, decode: 1 } } } as MessageEvent);
      }
    }, 0);
  }
  terminate() {}
}

async function load() {
  vi.resetModules();
  return import('./treeColumns');
}

describe('readTreeColumns', () => {
  beforeEach(() => {
    FakeWorker.sent = [];
    FakeWorker.answer = 'columns';
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('without the form in the bridge: the JSON listing as columns', async () => {
    const fake = installFakeBridge();
    fake.on('read_tree', () => nodes);
    const { readTreeColumns, columnsOf } = await load();
    expect(await readTreeColumns('/v')).toStrictEqual(columnsOf(nodes));
    expect(fake.calls('read_tree')).toEqual([{ root: '/v' }]);
  });

  it('with the form: the worker fetches the pieces the shell names and its columns are the answer', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const fake = installFakeBridge();
    const invokeIn = vi.fn(async () => ({ form: 'tree-columns', pieces: ['app://x/0', 'app://x/1'] }));
    Object.assign(fake.bridge, { invokeIn });
    const { readTreeColumns } = await load();
    expect(await readTreeColumns('/v')).toEqual({ count: 42 });
    expect(invokeIn).toHaveBeenCalledWith('tree-columns', 'read_tree', { root: '/v' });
    expect(FakeWorker.sent).toEqual([{ id: 1, cmd: 'read_tree', pieces: ['app://x/0', 'app://x/1'] }]);
    expect(fake.calls('read_tree')).toEqual([]);
  });

  it('a JSON answer to the form, and a worker that cannot run, give the JSON as columns', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const fake = installFakeBridge();
    fake.on('read_tree', () => nodes);
    Object.assign(fake.bridge, { invokeIn: async () => ({ form: 'json', value: nodes }) });
    let { readTreeColumns, columnsOf } = await load();
    expect(await readTreeColumns('/v')).toStrictEqual(columnsOf(nodes));
    expect(fake.calls('read_tree')).toEqual([]);

    FakeWorker.answer = 'fail';
    Object.assign(fake.bridge, { invokeIn: async () => ({ form: 'tree-columns', pieces: ['p'] }) });
    ({ readTreeColumns, columnsOf } = await load());
    expect(await readTreeColumns('/v')).toStrictEqual(columnsOf(nodes));
    expect(fake.calls('read_tree')).toEqual([{ root: '/v' }]);
    // No worker from then on: the JSON at once.
    expect(await readTreeColumns('/v')).toStrictEqual(columnsOf(nodes));
    expect(FakeWorker.sent).toHaveLength(1);
  });

  it("rejects with the back end's text, and with the worker's", async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const fake = installFakeBridge();
    Object.assign(fake.bridge, { invokeIn: async () => Promise.reject('No such directory') });
    let { readTreeColumns } = await load();
    await expect(readTreeColumns('/v')).rejects.toThrow(new Error('No such directory'));

    FakeWorker.answer = 'error';
    Object.assign(fake.bridge, { invokeIn: async () => ({ form: 'tree-columns', pieces: ['p'] }) });
    ({ readTreeColumns } = await load());
    await expect(readTreeColumns('/v')).rejects.toThrow('the answer of read_tree is no longer available');
  });
});
