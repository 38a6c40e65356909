import { act, render, screen } from '@testing-library/react';
import { renderToString } from 'react-dom/server';
import { hydrateRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { lazyPart, type LazyPart, useLazyPart } from './lazyPart';

interface Part {
  Shown: () => React.JSX.Element;
}

const module: Part = { Shown: () => <p>the part</p> };

/** An importer whose promise the test settles. */
function gatedImporter() {
  let arrive!: (value: Part) => void;
  let fail!: (err: Error) => void;
  const importer = vi.fn(
    () =>
      new Promise<Part>((resolve, reject) => {
        arrive = resolve;
        fail = reject;
      }),
  );
  return { importer, arrive: (v: Part) => arrive(v), fail: (e: Error) => fail(e) };
}

function Slot({ part }: { part: LazyPart<Part> }) {
  const loaded = useLazyPart(part);
  return <div className="slot">{loaded ? <loaded.Shown /> : 'stand-in'}</div>;
}

describe('lazyPart', () => {
  it('loads once however often it is asked for, and keeps the module', async () => {
    const gate = gatedImporter();
    const part = lazyPart('test part', gate.importer);
    const first = part.load();
    const second = part.load();
    expect(part.loaded.get()).toBeNull();
    gate.arrive(module);
    expect(await first).toBe(module);
    expect(await second).toBe(module);
    expect(await part.load()).toBe(module);
    expect(gate.importer).toHaveBeenCalledTimes(1);
    expect(part.loaded.get()).toBe(module);
  });

  it('logs and rejects a failed load; the next ask tries again', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const gate = gatedImporter();
    const part = lazyPart('test part', gate.importer);
    const failed = part.load();
    gate.fail(new Error('chunk missing'));
    await expect(failed).rejects.toThrow('chunk missing');
    expect(log).toHaveBeenCalledWith('[app] the test part failed to load:', expect.any(Error));
    expect(part.loaded.get()).toBeNull();

    const again = part.load();
    gate.arrive(module);
    expect(await again).toBe(module);
    expect(gate.importer).toHaveBeenCalledTimes(2);
  });

  it('shows the stand-in until the module arrives, then the module', async () => {
    const gate = gatedImporter();
    const part = lazyPart('test part', gate.importer);
    render(<Slot part={part} />);
    expect(screen.getByText('stand-in')).not.toBeNull();
    await act(async () => {
      const loading = part.load();
      gate.arrive(module);
      await loading;
    });
    expect(screen.getByText('the part')).not.toBeNull();
  });

  it('leaves an arrived part out of markup rendered ahead, and shows it once that is taken over', async () => {
    const part = lazyPart('test part', async () => module);
    await part.load();
    // The first frame's markup is built before any part can arrive: it holds the stand-in.
    const markup = renderToString(<Slot part={part} />);
    expect(markup).toBe('<div class="slot">stand-in</div>');
    const container = document.createElement('div');
    container.innerHTML = markup;
    document.body.append(container);
    const slot = container.firstElementChild;
    const mismatch = vi.fn();
    let root: ReturnType<typeof hydrateRoot> | undefined;
    await act(async () => {
      root = hydrateRoot(container, <Slot part={part} />, { onRecoverableError: mismatch });
    });
    expect(mismatch).not.toHaveBeenCalled();
    expect(container.firstElementChild).toBe(slot);
    expect(container.innerHTML).toBe('<div class="slot"><p>the part</p></div>');
    act(() => root?.unmount());
    container.remove();
  });
});
