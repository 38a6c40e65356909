/// <reference types="node" />
// The real back end for the page's oracle tests: `penmoor-cli --batch` on a data folder of
// the test's own. Given by the environment variable PENMOOR_CLI (CTest sets it); without
// it the oracle tests skip.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const cliPath = process.env.PENMOOR_CLI ?? '';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export class BackEnd {
  readonly home = mkdtempSync(join(tmpdir(), 'penmoor-oracle-'));
  readonly base: string;

  constructor() {
    this.base = this.one('get_base_dir_path', {}) as string;
  }

  /** Runs the calls in one process (the sort order lives as long as it); answers each result. */
  batch(calls: Call[]): unknown[] {
    return this.raw(calls).map((line, i) => {
      const answer = JSON.parse(line) as { ok?: unknown; err?: string };
      if ('err' in answer) throw new Error(`${calls[i]!.cmd}: ${answer.err}`);
      return answer.ok;
    });
  }

  /** The answer lines of the calls, as the back end wrote them. */
  raw(calls: Call[]): string[] {
    const input = calls.map((c) => JSON.stringify(c)).join('\n') + '\n';
    const run = spawnSync(cliPath, ['--batch'], {
      input,
      env: { ...process.env, XDG_DATA_HOME: this.home },
      maxBuffer: 1 << 30,
      encoding: 'utf8',
    });
    if (run.status !== 0) throw new Error(`penmoor-cli --batch failed: ${run.stderr}`);
    return run.stdout.split('\n').filter((line) => line !== '');
  }

  one(cmd: string, args: Record<string, unknown>): unknown {
    return this.batch([{ cmd, args }])[0];
  }

  dispose(): void {
    rmSync(this.home, { recursive: true, force: true });
  }
}

/** A small seeded generator (mulberry32), so a failing seed can be run again. */
export function seeded(seed: number): () => number {
  let t = seed >>> 0;
  return () => {
    t = (t + 0x6d2b79f5) >>> 0;
    let r = Math.imul(t ^ (t >>> 15), 1 | t);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}
