/// <reference types="node" />
// The real back end for the page's oracle tests: `penmoor-cli --batch` on a data folder of
// the test's own. Given by the environment variable PENMOOR_CLI (CTest sets it); without
// it the oracle tests skip.
import { type ChildProcessWithoutNullStreams, spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const cliPath = process.env.PENMOOR_CLI ?? '';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Where the data folders go: a folder in memory where the system has one. These tests check
 * the back end's answers, not what survives a crash; on a disk, the syncs every write makes
 * would be most of their time, and a busy disk would stretch them many times over.
 */
function scratchFolder(): string {
  try {
    accessSync('/dev/shm', constants.W_OK);
    return '/dev/shm';
  } catch {
    return tmpdir();
  }
}

export class BackEnd {
  readonly home = mkdtempSync(join(scratchFolder(), 'penmoor-oracle-'));
  readonly base: string;

  constructor() {
    this.base = this.one('get_base_dir_path', {}) as string;
  }

  /** Runs the calls in one process (the sort order lives as long as it); answers each result. */
  batch(calls: Call[]): unknown[] {
    return this.raw(calls).map((line, i) => resultOf(calls[i]!, line));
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

  /** One process kept for many calls, answering each call as it comes. */
  session(): Session {
    return new Session(this.home);
  }

  dispose(): void {
    rmSync(this.home, { recursive: true, force: true });
  }
}

function resultOf(call: Call, line: string): unknown {
  const answer = JSON.parse(line) as { ok?: unknown; err?: string };
  if ('err' in answer) throw new Error(`${call.cmd}: ${answer.err}`);
  return answer.ok;
}

/**
 * One `penmoor-cli --batch` process on the data folder, as the window has one back end for
 * its whole run: the sort order set once holds for every later call. Calls are written as
 * they are made and answered in order; a batch is written at once and its answers awaited
 * together, so a step costs one round trip and no process start.
 */
export class Session {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly waiting: { resolve: (line: string) => void; reject: (err: Error) => void }[] = [];
  private pending = '';
  private stderr = '';
  private ended: Error | null = null;
  private readonly exited: Promise<void>;

  constructor(home: string) {
    this.child = spawn(cliPath, ['--batch'], { env: { ...process.env, XDG_DATA_HOME: home } });
    this.child.stdout.setEncoding('utf8');
    this.child.stderr.setEncoding('utf8');
    this.child.stdout.on('data', (chunk: string) => {
      this.pending += chunk;
      for (let nl = this.pending.indexOf('\n'); nl >= 0; nl = this.pending.indexOf('\n')) {
        const line = this.pending.slice(0, nl);
        this.pending = this.pending.slice(nl + 1);
        if (line !== '') this.waiting.shift()?.resolve(line);
      }
    });
    this.child.stderr.on('data', (chunk: string) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => {
      const end = (why: string) => {
        this.ended ??= new Error(`penmoor-cli --batch ${why}: ${this.stderr}`);
        for (const w of this.waiting.splice(0)) w.reject(this.ended);
        resolve();
      };
      this.child.on('error', (err) => end(`failed to run (${err.message})`));
      this.child.on('close', (code, signal) => end(`ended (${signal ?? `exit ${code}`})`));
    });
  }

  /** Writes the calls at once; answers each result, in order. */
  async batch(calls: Call[]): Promise<unknown[]> {
    if (this.ended) throw this.ended;
    const lines = calls.map(
      () => new Promise<string>((resolve, reject) => this.waiting.push({ resolve, reject })),
    );
    this.child.stdin.write(calls.map((c) => JSON.stringify(c) + '\n').join(''));
    const answers = await Promise.all(lines);
    return answers.map((line, i) => resultOf(calls[i]!, line));
  }

  async one(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    return (await this.batch([{ cmd, args }]))[0];
  }

  /** Ends the input; the process exits once it has answered every call. */
  async close(): Promise<void> {
    this.child.stdin.end();
    await this.exited;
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
