// The tree reader's worker: fetches the pieces of an answer in the tree columns from the
// shell's scheme, joins their bytes, decodes them and hands the columns back, their typed
// arrays moved rather than copied. The page's main thread never reads the answer.
import { readPieces } from './answerPieces';
import { columnBuffers, decodeTreeColumns } from './treeColumnsForm';
import type { TreeReaderAnswer, TreeReaderRequest } from './treeReader';

async function fetchPiece(cmd: string, url: string): Promise<Uint8Array> {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`the answer of ${cmd} is no longer available`);
  return new Uint8Array(await response.arrayBuffer());
}

// How many pieces are in flight at a time (see answerPieces.ts).
const PIECES_IN_FLIGHT = 3;

function read({ cmd, pieces }: TreeReaderRequest): Promise<Uint8Array> {
  return readPieces(pieces, (url) => fetchPiece(cmd, url), PIECES_IN_FLIGHT);
}

self.onmessage = async (event: MessageEvent<TreeReaderRequest>) => {
  const { id } = event.data;
  let answer: TreeReaderAnswer;
  try {
    const t0 = performance.now();
    const bytes = await read(event.data);
    const t1 = performance.now();
    const columns = decodeTreeColumns(bytes);
    answer = { id, columns, took: { fetch: t1 - t0, decode: performance.now() - t1 } };
    self.postMessage(answer, { transfer: columnBuffers(columns) });
  } catch (e) {
    answer = { id, error: e instanceof Error ? e.message : String(e) };
    self.postMessage(answer);
  }
};
