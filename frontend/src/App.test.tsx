import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App, EXIT_REQUESTED_EVENT } from './App';
import { BRIDGE_MISSING } from './platform/core';
import { type FakeBridge, installFakeBridge, removeBridge } from './test/fakeBridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root | undefined;
let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge();
  fake.on('get_base_dir_path', () => '/home/u/.local/share/Penmoor Notes/data');
  fake.on('exit_app', () => null);
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  container.remove();
  removeBridge();
});

// Mounts the page and lets every pending promise of its start settle.
async function mountApp(): Promise<void> {
  await act(async () => {
    root = createRoot(container);
    root.render(<App />);
  });
}

function baseDirText(): string | null | undefined {
  return container.querySelector('#base-dir')?.textContent;
}

describe('App start', () => {
  it('shows the data folder the back end answers', async () => {
    await mountApp();
    expect(baseDirText()).toBe('/home/u/.local/share/Penmoor Notes/data');
    expect(fake.calls('get_base_dir_path')).toEqual([{}]);
  });

  it('logs a failed lookup with the [app] tag and the error text, and shows no folder', async () => {
    fake.on('get_base_dir_path', () => {
      throw new Error('No such file or directory (os error 2)');
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});

    await mountApp();

    expect(baseDirText()).toBe('');
    expect(log).toHaveBeenCalledTimes(1);
    const [tag, err] = log.mock.calls[0]!;
    expect(String(tag)).toMatch(/^\[app\] /);
    expect((err as Error).message).toBe('No such file or directory (os error 2)');
  });

  it('still renders in a plain browser and says why nothing works', async () => {
    removeBridge();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});

    await mountApp();

    expect(baseDirText()).toBe('');
    const logged = log.mock.calls.map(([tag, err]) => [String(tag), (err as Error).message]);
    expect(logged.length).toBeGreaterThan(0);
    for (const [tag, message] of logged) {
      expect(tag).toMatch(/^\[app\] /);
      expect(message).toBe(BRIDGE_MISSING);
    }
  });
});

describe('App exit', () => {
  it('answers the exit request with exit_app, once however often it is repeated', async () => {
    await mountApp();
    expect(fake.calls('exit_app')).toEqual([]);

    await act(async () => fake.emit(EXIT_REQUESTED_EVENT, null));
    await act(async () => fake.emit(EXIT_REQUESTED_EVENT, null));

    expect(fake.calls('exit_app')).toEqual([{}]);
  });

  it('logs a failed exit_app with the [app] tag', async () => {
    fake.on('exit_app', () => {
      throw new Error('exit refused');
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountApp();

    await act(async () => fake.emit(EXIT_REQUESTED_EVENT, null));

    expect(log).toHaveBeenCalledWith(expect.stringMatching(/^\[app\] /), expect.any(Error));
  });

  it('stops listening when unmounted', async () => {
    await mountApp();
    expect(fake.listenerCount(EXIT_REQUESTED_EVENT)).toBe(1);

    act(() => root?.unmount());
    root = undefined;
    fake.emit(EXIT_REQUESTED_EVENT, null);

    expect(fake.listenerCount(EXIT_REQUESTED_EVENT)).toBe(0);
    expect(fake.calls('exit_app')).toEqual([]);
  });

  it('removes a registration that answers only after the page unmounted', async () => {
    act(() => {
      root = createRoot(container);
      root.render(<App />);
    });
    // Unmount synchronously, before the listen promise has been able to answer.
    act(() => root?.unmount());
    root = undefined;
    await act(async () => {});

    fake.emit(EXIT_REQUESTED_EVENT, null);
    expect(fake.listenerCount(EXIT_REQUESTED_EVENT)).toBe(0);
    expect(fake.calls('exit_app')).toEqual([]);
  });
});
