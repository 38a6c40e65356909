import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeBridge } from '../test/fakeBridge';
import { BRIDGE_MISSING, invoke, listen } from './core';

afterEach(removeBridge);

describe('invoke', () => {
  it('sends the command name with its arguments, an empty object when none are given', async () => {
    const fake = installFakeBridge();
    fake.on('get_title', (args) => `title of ${String(args.path)}`);
    fake.on('list_trash', () => [{ id: '1' }]);

    await expect(invoke('get_title', { path: '/v/a.penm' })).resolves.toBe('title of /v/a.penm');
    await expect(invoke('list_trash')).resolves.toEqual([{ id: '1' }]);
    expect(fake.invoke.mock.calls).toEqual([
      ['get_title', { path: '/v/a.penm' }],
      ['list_trash', {}],
    ]);
  });

  it('resolves with a null result as null, not as a failure', async () => {
    installFakeBridge().on('save_file', () => null);
    await expect(invoke('save_file', { path: 'p', content: '' })).resolves.toBeNull();
  });

  // The shell rejects with an Error; a bridge that rejects with a bare text must reach
  // callers the same way, since they log and compare `error.message`.
  it.each([
    ['an Error', () => new Error('Query returned no rows')],
    ['a bare text', () => 'Query returned no rows'],
  ])('rejects with an Error carrying the error text when the bridge rejects with %s', async (_, make) => {
    const fake = installFakeBridge();
    fake.on('read_file', () => {
      throw make();
    });
    const err = await invoke('read_file', { path: 'x' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe('Query returned no rows');
  });

  it('turns a synchronous throw of the bridge into a rejection', async () => {
    const fake = installFakeBridge();
    fake.invoke.mockImplementation(() => {
      throw new Error('arguments could not be serialised');
    });
    const call = invoke('save_file');
    await expect(call).rejects.toThrow('arguments could not be serialised');
  });

  it('rejects with a clear error outside the application window', async () => {
    removeBridge();
    await expect(invoke('get_base_dir_path')).rejects.toThrow(BRIDGE_MISSING);
  });
});

describe('listen', () => {
  it('delivers each payload until unlistened, and only for its own event', async () => {
    const fake = installFakeBridge();
    const got: unknown[] = [];
    const unlisten = await listen('deep-link', (p) => got.push(p));

    fake.emit('deep-link', 'penmoor://a');
    fake.emit('app://exit-requested', null);
    fake.emit('deep-link', 'penmoor://b');
    unlisten();
    fake.emit('deep-link', 'penmoor://c');

    expect(got).toEqual(['penmoor://a', 'penmoor://b']);
    expect(fake.listenerCount('deep-link')).toBe(0);
  });

  it('keeps other listeners of the same event when one unlistens, even twice', async () => {
    const fake = installFakeBridge();
    const first = vi.fn();
    const second = vi.fn();
    const unlistenFirst = await listen('app://exit-requested', first);
    await listen('app://exit-requested', second);

    unlistenFirst();
    unlistenFirst();
    fake.emit('app://exit-requested');

    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('drops an event the bridge had already dispatched when unlisten comes first', async () => {
    const fake = installFakeBridge();
    let delivered: ((payload: unknown) => void) | undefined;
    vi.spyOn(fake.bridge, 'listen').mockImplementation((_event, h) => {
      delivered = h;
      return () => {}; // the native side removes it only later
    });
    const handler = vi.fn();
    const unlisten = await listen('app://exit-requested', handler);

    unlisten();
    delivered?.(null);

    expect(handler).not.toHaveBeenCalled();
  });

  it('rejects with a clear error outside the application window', async () => {
    removeBridge();
    await expect(listen('app://exit-requested', () => {})).rejects.toThrow(BRIDGE_MISSING);
  });
});
