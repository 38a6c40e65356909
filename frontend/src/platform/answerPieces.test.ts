import { describe, expect, it } from 'vitest';
import { readPieces } from './answerPieces';

/** A fetch whose answers come when `release` is called, recording how many were in flight. */
function slowFetch(bodies: Record<string, number[]>) {
  const started: string[] = [];
  let inFlight = 0;
  let most = 0;
  const pending: (() => void)[] = [];
  const fetchPiece = (url: string) => {
    started.push(url);
    most = Math.max(most, ++inFlight);
    return new Promise<Uint8Array>((resolve, reject) => {
      pending.push(() => {
        inFlight--;
        const body = bodies[url];
        if (body) resolve(new Uint8Array(body));
        else reject(new Error(`no piece ${url}`));
      });
    });
  };
  const settle = async () => {
    // Answers each fetch as it comes, until none is left waiting.
    for (;;) {
      await Promise.resolve();
      await Promise.resolve();
      const next = pending.shift();
      if (!next) return;
      next();
    }
  };
  return { fetchPiece, started, settle, most: () => most };
}

describe('readPieces', () => {
  it('fetches the pieces one after another and joins their bytes in order', async () => {
    const f = slowFetch({ a: [1, 2], b: [], c: [3, 4, 5] });
    const read = readPieces(['a', 'b', 'c'], f.fetchPiece);
    await f.settle();
    expect(Array.from(await read)).toEqual([1, 2, 3, 4, 5]);
    expect(f.started).toEqual(['a', 'b', 'c']);
    expect(f.most()).toBe(1);
  });

  it('answers a single piece as it came, and nothing for no pieces', async () => {
    const one = new Uint8Array([7, 8]);
    await expect(readPieces(['only'], () => Promise.resolve(one))).resolves.toBe(one);
    await expect(readPieces([], () => Promise.reject(new Error('unused')))).resolves.toEqual(new Uint8Array(0));
  });

  it('rejects with the failed piece and fetches none after it', async () => {
    const f = slowFetch({ a: [1], c: [2] });
    const read = readPieces(['a', 'b', 'c'], f.fetchPiece);
    const failed = expect(read).rejects.toThrow('no piece b');
    await f.settle();
    await failed;
    expect(f.started).toEqual(['a', 'b']);
  });
});

describe('readPieces with several in flight', () => {
  it('keeps at most that many in flight and joins the bytes in the order asked', async () => {
    const f = slowFetch({ a: [1], b: [2, 3], c: [], d: [4], e: [5, 6] });
    const read = readPieces(['a', 'b', 'c', 'd', 'e'], f.fetchPiece, 3);
    await f.settle();
    expect(Array.from(await read)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(f.started).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(f.most()).toBe(3);
  });

  it('joins in order when later pieces answer first', async () => {
    const waits: Record<string, () => void> = {};
    const fetchPiece = (url: string) =>
      new Promise<Uint8Array>((resolve) => {
        waits[url] = () => resolve(new Uint8Array([url.charCodeAt(0)]));
      });
    const read = readPieces(['a', 'b', 'c'], fetchPiece, 3);
    await Promise.resolve();
    waits.c!();
    waits.b!();
    await Promise.resolve();
    waits.a!();
    expect(Array.from(await read)).toEqual([97, 98, 99]);
  });

  it('rejects with the first failure and asks for no piece after it', async () => {
    const f = slowFetch({ a: [1], c: [2], d: [3] });
    const read = readPieces(['a', 'b', 'c', 'd'], f.fetchPiece, 2);
    const failed = expect(read).rejects.toThrow('no piece b');
    await f.settle();
    await failed;
    expect(f.started).toEqual(['a', 'b', 'c']);
  });
});
