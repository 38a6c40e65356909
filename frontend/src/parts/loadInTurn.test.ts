// The later parts arrive one chunk at a time, with the page's turn to paint between two.
import { describe, expect, it } from 'vitest';
import { loadInTurn } from './laterParts';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('loadInTurn', () => {
  it('starts a step only once the one before it and the wait after it are over', async () => {
    const log: string[] = [];
    const waits: ReturnType<typeof deferred>[] = [];
    const step = (name: string) => async () => {
      log.push(`start ${name}`);
      await settle();
      log.push(`end ${name}`);
    };
    const between = () => {
      const d = deferred();
      waits.push(d);
      log.push('wait');
      return d.promise;
    };
    const done = loadInTurn([step('a'), step('b'), step('c')], between);
    for (let i = 0; i < 3; i++) {
      await settle();
      await settle();
      // Nothing further starts while the page has not had its turn.
      expect(log.at(-1)).toBe('wait');
      waits[i]!.resolve();
    }
    await done;
    expect(log).toEqual(['start a', 'end a', 'wait', 'start b', 'end b', 'wait', 'start c', 'end c', 'wait']);
  });

  it('tries every step after a failure and then rejects with the first failure', async () => {
    const ran: string[] = [];
    const fail = (name: string) => () => {
      ran.push(name);
      return Promise.reject(new Error(name));
    };
    const ok = (name: string) => () => {
      ran.push(name);
      return Promise.resolve();
    };
    await expect(
      loadInTurn([ok('a'), fail('b'), ok('c'), fail('d')], () => Promise.resolve()),
    ).rejects.toThrow('b');
    expect(ran).toEqual(['a', 'b', 'c', 'd']);
  });
});
