// Reads an answer in the tree columns through the tree reader's worker: the bridge asks
// the shell for the form (`invokeIn`), and the worker fetches and decodes what the shell
// keeps, so the page's main thread only receives the finished columns. One worker, made
// on first use and kept.
import { asError, bridge } from './core';
import { TREE_COLUMNS_FORM, type TreeColumns } from './treeColumnsForm';

/** What the page sends the worker: the command (for its error texts) and the pieces. */
export interface TreeReaderRequest {
  id: number;
  cmd: string;
  pieces: string[];
}

/** The columns, with the worker's milliseconds for the fetch and the decode (for benchmarks). */
export type TreeReaderAnswer =
  | { id: number; columns: TreeColumns; took: { fetch: number; decode: number } }
  | { id: number; error: string };

/** The command's answer: its columns, or its JSON where the command has no such form. */
export type ColumnsAnswer = { form: 'columns'; columns: TreeColumns } | { form: 'json'; value: unknown };

interface Waiting {
  resolve: (columns: TreeColumns | null) => void;
  reject: (error: Error) => void;
}

// undefined until first asked for; null when there is none to be had.
let reader: Worker | null | undefined;
let lastId = 0;
const waiting = new Map<number, Waiting>();

function treeReader(): Worker | null {
  if (reader !== undefined) return reader;
  if (typeof Worker === 'undefined') return (reader = null);
  try {
    const worker = new Worker(new URL('./treeReader.worker.ts', import.meta.url), {
      type: 'module',
    });
    worker.onmessage = (event: MessageEvent<TreeReaderAnswer>) => {
      const answer = event.data;
      const w = waiting.get(answer.id);
      if (!w) return;
      waiting.delete(answer.id);
      if ('columns' in answer) w.resolve(answer.columns);
      else w.reject(new Error(answer.error));
    };
    // The worker's script did not load or run: no worker from now on, and the reads in
    // flight are told so (their callers ask for the JSON instead).
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reader = null;
      for (const w of waiting.values()) w.resolve(null);
      waiting.clear();
    };
    reader = worker;
  } catch {
    reader = null;
  }
  return reader;
}

/**
 * Calls a command asking for its answer in the tree columns. Resolves with null where
 * that cannot be had (a bridge without the form, no worker): the caller asks for the
 * JSON instead. Rejects with the back end's error as `invoke` does.
 */
export async function invokeColumns(
  cmd: string,
  args: Record<string, unknown>,
): Promise<ColumnsAnswer | null> {
  const b = bridge();
  if (typeof b.invokeIn !== 'function' || treeReader() === null) return null;
  let reply;
  try {
    reply = await b.invokeIn(TREE_COLUMNS_FORM, cmd, args);
  } catch (reason) {
    throw asError(reason);
  }
  if (reply.form !== TREE_COLUMNS_FORM) return { form: 'json', value: reply.value };
  const worker = treeReader();
  if (worker === null) return null;
  const id = ++lastId;
  const columns = await new Promise<TreeColumns | null>((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    const request: TreeReaderRequest = { id, cmd, pieces: reply.pieces ?? [] };
    worker.postMessage(request);
  });
  return columns === null ? null : { form: 'columns', columns };
}
