// The pieces of an answer the shell keeps for the page (the tree columns), fetched and
// joined in order.
//
// A worker's fetches are relayed through the page's main thread, and the shell hands a
// piece over in small reads, one per turn of its main loop and stream. With every piece
// in flight at once their data reached the page's main thread faster than it painted
// (gaps of 80-300 ms at 100,000 notes); one at a time leaves the shell's loop waiting on
// a single stream. The tree reader keeps three in flight: measured beside one at a time,
// one body and two, four and eight at a time, it fetched the answer a quarter to a third
// faster than one at a time, without longer frame gaps in those reads (bench/RESULTS.md).

/**
 * Fetches the pieces, at most `lanes` of them in flight at a time (one after another by
 * default); answers their bytes joined in order. The first failure rejects the read, and
 * no piece is asked for after it.
 */
export async function readPieces(
  pieces: readonly string[],
  fetchPiece: (url: string) => Promise<Uint8Array>,
  lanes = 1,
): Promise<Uint8Array> {
  const parts = new Array<Uint8Array>(pieces.length);
  let next = 0;
  let failed = false;
  const lane = async () => {
    while (!failed && next < pieces.length) {
      const at = next++;
      try {
        parts[at] = await fetchPiece(pieces[at]!);
      } catch (e) {
        failed = true;
        throw e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(lanes, pieces.length)) }, lane));
  if (parts.length === 1) return parts[0]!;
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.byteLength;
  }
  return bytes;
}
