// Reads parts of a local file through the host's ranged local-file URL. The
// host answers one range per request and holds each answer in memory, so
// long spans are read in bounded pieces.

/** The largest single request. */
export const RANGE_PIECE_BYTES = 8 * 1024 * 1024;

export type RangeReader = (start: number, end: number, signal: AbortSignal) => Promise<Uint8Array<ArrayBuffer>>;

function abortError(): DOMException {
  return new DOMException("The read was cancelled.", "AbortError");
}

/** Bytes `[start, end)` of the file behind `url`. */
export async function readRange(url: string, start: number, end: number, signal: AbortSignal): Promise<Uint8Array<ArrayBuffer>> {
  const out = new Uint8Array(Math.max(0, end - start));
  let at = start;
  while (at < end) {
    const last = Math.min(end, at + RANGE_PIECE_BYTES) - 1;
    const response = await fetch(url, { headers: { Range: `bytes=${at}-${last}` }, signal });
    if (response.status !== 206) {
      void response.body?.cancel().catch(() => {});
      throw new Error(`The file could not be read (status ${response.status}).`);
    }
    const piece = new Uint8Array(await response.arrayBuffer());
    if (signal.aborted) throw abortError();
    if (piece.length === 0) throw new Error("The file ended before the part the preview needs.");
    out.set(piece.subarray(0, end - at), at - start);
    at += piece.length;
  }
  return out;
}

export function rangeReaderFor(url: string): RangeReader {
  return (start, end, signal) => readRange(url, start, end, signal);
}
