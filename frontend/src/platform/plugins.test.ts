import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeBridge } from '../test/fakeBridge';
import * as app from './app';
import * as clipboard from './clipboard';
import * as deepLink from './deepLink';
import * as dialog from './dialog';
import * as event from './event';
import * as opener from './opener';
import * as process from './process';
import * as store from './store';
import * as updater from './updater';
import * as webview from './webview';
import {
  CLOSE_REQUESTED_EVENT,
  FOCUS_CHANGED_EVENT,
  getAllWindows,
  getCurrentWindow,
} from './window';

afterEach(removeBridge);

const win = getCurrentWindow();
const settings = new store.Store(7);
const offer = new updater.Update({ version: '2.1', currentVersion: '2.0', notes: '', date: '' });

// wrapper call, the shell command it must send, the argument object sent (JSON drops
// undefined keys, as the bridge does), the shell's answer, what the wrapper resolves with.
type Shape = [string, () => Promise<unknown>, string, Record<string, unknown>, unknown, unknown];
const shapes: Shape[] = [
  ['app version', app.getVersion, 'plugin:app|version', {}, '2.0.0', '2.0.0'],
  ['app name', app.getName, 'plugin:app|name', {}, 'penmoor', 'penmoor'],
  ['app identifier', app.getIdentifier, 'plugin:app|identifier', {}, 'id', 'id'],
  ['shell version', app.getShellVersion, 'plugin:app|shell_version', {}, '1.0.0', '1.0.0'],
  ['deep link', deepLink.getCurrent, 'plugin:deep-link|get_current', {}, null, null],
  ['devtools', webview.toggleDevtools, 'plugin:webview|internal_toggle_devtools', {}, null, null],
  ['open url', () => opener.openUrl('https://x.org/'), 'plugin:opener|open_url',
    { url: 'https://x.org/' }, null, null],
  ['relaunch', process.relaunch, 'plugin:process|restart', {}, null, null],
  ['write text', () => clipboard.writeText('t'), 'plugin:clipboard-manager|write_text',
    { text: 't' }, null, null],
  ['write html', () => clipboard.writeHtml('<b>t</b>', 't'),
    'plugin:clipboard-manager|write_html', { html: '<b>t</b>', altText: 't' }, null, null],
  ['write html alone', () => clipboard.writeHtml('<b>t</b>'),
    'plugin:clipboard-manager|write_html', { html: '<b>t</b>' }, null, null],
  ['ask with labels',
    () => dialog.ask('Update to 2.1.0?', {
      title: 'Update Available', kind: 'info', okLabel: 'Update', cancelLabel: 'Cancel' }),
    'plugin:dialog|ask',
    { message: 'Update to 2.1.0?', title: 'Update Available', kind: 'info', okLabel: 'Update',
      cancelLabel: 'Cancel' }, true, true],
  ['confirm', () => dialog.confirm('Sure?'), 'plugin:dialog|confirm', { message: 'Sure?' },
    false, false],
  ['message', () => dialog.message('Could not save', { kind: 'error', title: 'Penmoor' }),
    'plugin:dialog|message', { message: 'Could not save', kind: 'error', title: 'Penmoor' },
    null, null],
  ['open folder', () => dialog.open({ directory: true, title: 'Choose a folder' }),
    'plugin:dialog|open', { directory: true, title: 'Choose a folder' }, '/v', '/v'],
  ['open nothing given', () => dialog.open(), 'plugin:dialog|open', {}, null, null],
  ['save', () => dialog.save({ defaultPath: '/v/a.penm',
    filters: [{ name: 'Notes', extensions: ['penm'] }] }), 'plugin:dialog|save',
    { defaultPath: '/v/a.penm', filters: [{ name: 'Notes', extensions: ['penm'] }] }, null, null],
  ['emit', () => event.emit('x', { a: 1 }), 'plugin:event|emit', { event: 'x', payload: { a: 1 } },
    null, null],
  ['emit without payload', () => event.emit('x'), 'plugin:event|emit', { event: 'x' }, null, null],
  ['emit to', () => event.emitTo('main', 'x', 2), 'plugin:event|emit_to',
    { target: 'main', event: 'x', payload: 2 }, null, null],
  ['emit to label', () => event.emitTo({ label: 'main' }, 'x'), 'plugin:event|emit_to',
    { target: { label: 'main' }, event: 'x' }, null, null],
  ['store get', () => settings.get('theme'), 'plugin:store|get', { rid: 7, key: 'theme' },
    'Eclipse', 'Eclipse'],
  ['store set', () => settings.set('darkMode', false), 'plugin:store|set',
    { rid: 7, key: 'darkMode', value: false }, null, null],
  ['store has', () => settings.has('Sort'), 'plugin:store|has', { rid: 7, key: 'Sort' }, true,
    true],
  ['store delete', () => settings.delete('Sort'), 'plugin:store|delete', { rid: 7, key: 'Sort' },
    false, false],
  ['store clear', () => settings.clear(), 'plugin:store|clear', { rid: 7 }, null, null],
  ['store reset', () => settings.reset(), 'plugin:store|reset', { rid: 7 }, null, null],
  ['store keys', () => settings.keys(), 'plugin:store|keys', { rid: 7 }, ['a'], ['a']],
  ['store values', () => settings.values(), 'plugin:store|values', { rid: 7 }, [1], [1]],
  ['store entries', () => settings.entries(), 'plugin:store|entries', { rid: 7 }, [['a', 1]],
    [['a', 1]]],
  ['store length', () => settings.length(), 'plugin:store|length', { rid: 7 }, 1, 1],
  ['store reload', () => settings.reload(), 'plugin:store|reload', { rid: 7 }, null, null],
  ['store save', () => settings.save(), 'plugin:store|save', { rid: 7 }, null, null],
  ['store load', () => store.load('settings.json', { autoSave: true }), 'plugin:store|load',
    { path: 'settings.json', autoSave: true }, 3, new store.Store(3)],
  ['store load with defaults', () => store.load('s.json', { defaults: { a: 1 } }),
    'plugin:store|load', { path: 's.json', defaults: { a: 1 } }, 4, new store.Store(4)],
  ['store of a path', () => store.getStore('settings.json'), 'plugin:store|get_store',
    { path: 'settings.json' }, 3, new store.Store(3)],
  ['no store of a path', () => store.getStore('other.json'), 'plugin:store|get_store',
    { path: 'other.json' }, null, null],
  ['check, nothing newer', updater.check, 'plugin:updater|check', {}, null, null],
  ['download and install', () => offer.downloadAndInstall(),
    'plugin:updater|download_and_install', {}, null, null],
  ['download', () => offer.download(), 'plugin:updater|download', {}, null, null],
  ['install', () => offer.install(), 'plugin:updater|install', {}, null, null],
  ['all windows', getAllWindows, 'plugin:window|get_all_windows', {}, ['main'], ['main']],
  ['close', () => win.close(), 'plugin:window|close', {}, null, null],
  ['maximize', () => win.maximize(), 'plugin:window|maximize', {}, null, null],
  ['minimize', () => win.minimize(), 'plugin:window|minimize', {}, null, null],
  ['toggle maximize', () => win.toggleMaximize(), 'plugin:window|internal_toggle_maximize', {},
    null, null],
  ['fullscreen', () => win.setFullscreen(true), 'plugin:window|set_fullscreen', { value: true },
    null, null],
  ['drag', () => win.startDragging(), 'plugin:window|start_dragging', {}, null, null],
  ['title', () => win.title(), 'plugin:window|title', {}, 'Penmoor', 'Penmoor'],
  ['is focused', () => win.isFocused(), 'plugin:window|is_focused', {}, true, true],
  ['is always on top', () => win.isAlwaysOnTop(), 'plugin:window|is_always_on_top', {}, false,
    false],
  ['scale factor', () => win.scaleFactor(), 'plugin:window|scale_factor', {}, 2, 2],
  ['inner size', () => win.innerSize(), 'plugin:window|inner_size', {},
    { width: 1000, height: 700 }, { width: 1000, height: 700 }],
  ['outer position', () => win.outerPosition(), 'plugin:window|outer_position', {},
    { x: 1, y: 2 }, { x: 1, y: 2 }],
  ['theme', () => win.theme(), 'plugin:window|theme', {}, 'dark', 'dark'],
  ['monitor at point', () => win.monitorFromPoint(10, 20), 'plugin:window|monitor_from_point',
    { x: 10, y: 20 }, null, null],
  ['cursor', () => win.cursorPosition(), 'plugin:window|cursor_position', {}, { x: 0, y: 0 },
    { x: 0, y: 0 }],
];

describe('plugin wrappers', () => {
  it.each(shapes)('%s sends its command and arguments', async (_, call, cmd, args, reply, want) => {
    const fake = installFakeBridge();
    fake.on(cmd, () => reply);
    await expect(call()).resolves.toEqual(want);
    expect(fake.invoke).toHaveBeenCalledTimes(1);
    const [sentCmd, sentArgs] = fake.invoke.mock.calls[0]!;
    expect(sentCmd).toBe(cmd);
    // What reaches the shell is the JSON text of the arguments.
    expect(JSON.parse(JSON.stringify(sentArgs))).toStrictEqual(args);
  });

  it.each([
    ['every window query', Object.keys(win).filter((k) => /^(is|inner|outer)/.test(k))],
  ])('%s sends a snake_case command without arguments', async (_, names) => {
    const fake = installFakeBridge();
    fake.invoke.mockResolvedValue(null);
    for (const name of names) await (win[name as keyof typeof win] as () => Promise<unknown>)();
    const sent = fake.invoke.mock.calls.map(([c, a]) => [c, a]);
    expect(sent).toEqual(
      names.map((n) => [`plugin:window|${n.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`)}`, {}]),
    );
    expect(names).toHaveLength(16);
  });

  it('hands an update offer over with its fields', async () => {
    const fake = installFakeBridge();
    const info = { version: '2.1.0', currentVersion: '2.0.0', notes: 'n', date: '2026-12-01' };
    fake.on('plugin:updater|check', () => info);
    const update = await updater.check();
    expect(update).toBeInstanceOf(updater.Update);
    expect({ ...update }).toEqual(info);
  });

  it('passes a refusal of the shell through as the rejection', async () => {
    const fake = installFakeBridge();
    fake.on('plugin:opener|open_url', () => {
      throw new Error('Not allowed to open url file:///etc/passwd');
    });
    await expect(opener.openUrl('file:///etc/passwd')).rejects.toThrow(
      'Not allowed to open url file:///etc/passwd',
    );
  });
});

describe('event listen', () => {
  it('registers with the shell, delivers with its id, and unlistens by that id', async () => {
    const fake = installFakeBridge();
    fake.on('plugin:event|listen', () => 41);
    fake.on('plugin:event|unlisten', () => null);
    const got: event.EventMessage<unknown>[] = [];
    const unlisten = await event.listen('deep-link', (m) => got.push(m));

    fake.emit('deep-link', 'penmoor://a');
    unlisten();
    unlisten();
    fake.emit('deep-link', 'penmoor://b');

    expect(got).toEqual([{ event: 'deep-link', id: 41, payload: 'penmoor://a' }]);
    expect(fake.calls('plugin:event|listen')).toEqual([{ event: 'deep-link' }]);
    expect(fake.calls('plugin:event|unlisten')).toEqual([{ event: 'deep-link', eventId: 41 }]);
    expect(fake.listenerCount('deep-link')).toBe(0);
  });

  it('holds what arrives before the shell accepts, then delivers it in order', async () => {
    const fake = installFakeBridge();
    let accept: (id: number) => void = () => {};
    fake.on('plugin:event|listen', () => new Promise<number>((r) => (accept = r)));
    const got: unknown[] = [];
    const registering = event.listen('app://exit-requested', (m) => got.push(m.payload));
    await vi.waitFor(() => expect(fake.listenerCount('app://exit-requested')).toBe(1));

    fake.emit('app://exit-requested', 1);
    fake.emit('app://exit-requested', 2);
    expect(got).toEqual([]);
    accept(5);
    await registering;
    fake.emit('app://exit-requested', 3);

    expect(got).toEqual([1, 2, 3]);
  });

  it('delivers nothing and leaves no handler when the shell refuses', async () => {
    const fake = installFakeBridge();
    let refuse: (e: Error) => void = () => {};
    fake.on('plugin:event|listen', () => new Promise((_, reject) => (refuse = reject)));
    const handler = vi.fn();
    const registering = event.listen('x', handler);
    await vi.waitFor(() => expect(fake.listenerCount('x')).toBe(1));

    fake.emit('x', 1);
    refuse(new Error('plugin:event|listen not allowed: window "other"'));

    await expect(registering).rejects.toThrow('not allowed');
    expect(handler).not.toHaveBeenCalled();
    expect(fake.listenerCount('x')).toBe(0);
  });

  it('logs a failed unlisten in the shell; delivery has stopped all the same', async () => {
    const fake = installFakeBridge();
    fake.on('plugin:event|listen', () => 1);
    fake.on('plugin:event|unlisten', () => {
      throw new Error('gone');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const handler = vi.fn();
    (await event.listen('x', handler))();
    fake.emit('x');

    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('[event] unlisten of x failed:', expect.any(Error)),
    );
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('window events', () => {
  function closingWindow() {
    const fake = installFakeBridge();
    fake.on('plugin:event|listen', () => 9);
    fake.on('plugin:window|close', () => null);
    return fake;
  }

  it('closes the window after a close handler that did not prevent it', async () => {
    const fake = closingWindow();
    const handler = vi.fn();
    await win.onCloseRequested(handler);
    expect(fake.calls('plugin:event|listen')).toEqual([{ event: CLOSE_REQUESTED_EVENT }]);

    fake.emit(CLOSE_REQUESTED_EVENT);

    await vi.waitFor(() => expect(fake.calls('plugin:window|close')).toHaveLength(1));
    expect(handler).toHaveBeenCalledWith(expect.any(Object));
  });

  it('stays open when the handler prevents the close, until the handler closes it', async () => {
    const fake = closingWindow();
    let finishFlush: () => void = () => {};
    await win.onCloseRequested(async (e) => {
      e.preventDefault();
      await new Promise<void>((r) => (finishFlush = r));
      await win.close();
    });

    fake.emit(CLOSE_REQUESTED_EVENT);
    await Promise.resolve();
    expect(fake.calls('plugin:window|close')).toHaveLength(0);
    finishFlush();

    await vi.waitFor(() => expect(fake.calls('plugin:window|close')).toHaveLength(1));
  });

  it('waits for an asynchronous handler before closing', async () => {
    const fake = closingWindow();
    const order: string[] = [];
    await win.onCloseRequested(async () => {
      await new Promise((r) => setTimeout(r, 5));
      order.push('handler done');
    });
    fake.on('plugin:window|close', () => void order.push('close'));

    fake.emit(CLOSE_REQUESTED_EVENT);

    await vi.waitFor(() => expect(order).toEqual(['handler done', 'close']));
  });

  it('still closes when the handler throws before preventing', async () => {
    const fake = closingWindow();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await win.onCloseRequested(() => {
      throw new Error('bug');
    });

    fake.emit(CLOSE_REQUESTED_EVENT);

    await vi.waitFor(() => expect(fake.calls('plugin:window|close')).toHaveLength(1));
    const failed = '[window] close-requested handler failed:';
    expect(error).toHaveBeenCalledWith(failed, expect.any(Error));
  });

  it('hands focus changes over as true and false', async () => {
    const fake = installFakeBridge();
    fake.on('plugin:event|listen', () => 3);
    const got: boolean[] = [];
    await win.onFocusChanged((m) => got.push(m.payload));

    fake.emit(FOCUS_CHANGED_EVENT, false);
    fake.emit(FOCUS_CHANGED_EVENT, true);

    expect(fake.calls('plugin:event|listen')).toEqual([{ event: FOCUS_CHANGED_EVENT }]);
    expect(got).toEqual([false, true]);
  });
});
