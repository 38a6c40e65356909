// The pieces of an answer the shell keeps for the page (the tree columns), fetched and
// joined in order.
//
// One piece at a time: a worker's fetches are relayed through the page's main thread,
// and with every piece in flight at once their data arrives there faster than it paints,
// so the page missed frames for as long as the read took (gaps of 80-300 ms at 100,000
// notes against about 20 ms one at a time), while the whole read took no less time.

/** Fetches the pieces one after another; answers their bytes joined in order. */
export async function readPieces(
  pieces: readonly string[],
  fetchPiece: (url: string) => Promise<Uint8Array>,
): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  for (const url of pieces) parts.push(await fetchPiece(url));
  if (parts.length === 1) return parts[0]!;
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.byteLength;
  }
  return bytes;
}
