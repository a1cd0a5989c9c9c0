import { Transmuxer } from "mux.js/lib/mp4/transmuxer.js";
import {
  firstKeyPicture,
  initSegmentCodecs,
  lastKeyPicture,
  packetInfos,
  packetLayoutOf,
  planTsPieces,
  plainPackets,
  programTables,
  ptsSeconds,
  ptsSpan,
  splitAtPicture,
  PACKET_BYTES,
  PIECE_BYTES,
  type PacketLayout,
} from "../model/transportPackets";
import type { RangeReader } from "./rangedRead";
import { concatBytes, StreamUnsupportedError, type StreamSource, type TypeSupport } from "./streamSource";

// An MPEG transport stream is rewrapped into fragments on the way in. Pieces
// read one after another share one transmuxer; each flush ends where the
// last key picture of the piece starts and the rest waits for the next
// piece, so no picture is split. A piece read out of turn (after a seek)
// starts a fresh transmuxer at its first key picture. Times keep the file's
// own clock, moved so the first picture plays at 0.

const TAIL_BYTES = 1024 * 1024;
/** Held bytes past this are flushed even without a key picture to end on. */
const HOLD_LIMIT_BYTES = 16 * 1024 * 1024;

interface Flushed {
  init: Uint8Array | null;
  data: Uint8Array<ArrayBuffer>;
}

function flushThrough(muxer: Transmuxer, packets: Uint8Array): Flushed {
  let init: Uint8Array | null = null;
  const parts: Uint8Array[] = [];
  const take = (segment: { initSegment: Uint8Array; data: Uint8Array }) => {
    init = segment.initSegment;
    parts.push(segment.data);
  };
  muxer.on("data", take);
  try {
    muxer.push(packets);
    muxer.flush();
  } finally {
    muxer.off("data", take);
  }
  return { init, data: concatBytes(parts) };
}

const newTransmuxer = () => new Transmuxer({ keepOriginalTimestamps: true, remux: true });

async function readDuration(read: RangeReader, size: number, layout: PacketLayout, firstPts: number, signal: AbortSignal): Promise<number> {
  const start = Math.max(0, size - TAIL_BYTES);
  const tail = plainPackets(await read(start, size, signal), start, layout);
  const span = ptsSpan(packetInfos(tail));
  return span ? ptsSeconds(firstPts, span.last) : 0;
}

/** Opens a transport stream behind `read` as a stream source, or rejects with StreamUnsupportedError. */
export async function openTsStream(read: RangeReader, size: number, signal: AbortSignal, supports: TypeSupport, pieceBytes = PIECE_BYTES): Promise<StreamSource> {
  const headRaw = await read(0, Math.min(size, Math.max(pieceBytes, PIECE_BYTES)), signal);
  const layout = packetLayoutOf(headRaw);
  if (!layout) throw new StreamUnsupportedError("The file is not a transport stream.");
  const head = plainPackets(headRaw, 0, layout);
  const headInfos = packetInfos(head);
  const tables = programTables(head);
  const key = firstKeyPicture(headInfos);
  if (tables.length === 0 || key < 0) throw new StreamUnsupportedError("The transport stream has no picture to start from.");
  const { init } = flushThrough(newTransmuxer(), head);
  if (!init || init.length === 0) throw new StreamUnsupportedError("The transport stream holds no video or sound the player can read.");
  const codecs = initSegmentCodecs(init);
  const mimeType = `video/mp4; codecs="${codecs.join(",")}"`;
  if (codecs.length === 0 || !supports(mimeType)) throw new StreamUnsupportedError(`The web view cannot play this transport stream (${codecs.join(", ") || "unknown codecs"}).`);

  const pictures = ptsSpan(headInfos.slice(key), true);
  const firstPts = pictures?.first ?? ptsSpan(headInfos)?.first ?? 0;
  const durationSeconds = await readDuration(read, size, layout, firstPts, signal);
  const segments = planTsPieces(size, layout, durationSeconds, pieceBytes);
  if (segments.length === 0) throw new StreamUnsupportedError("The transport stream is empty.");

  let running: { muxer: Transmuxer; next: number; held: Uint8Array } | null = null;

  return {
    mimeType,
    durationSeconds,
    timestampOffset: -firstPts / 90_000,
    init: init.slice(),
    segments,
    estimatedTimes: true,
    async load(index, loadSignal) {
      const segment = segments[index]!;
      const packets = plainPackets(await read(segment.byteStart, segment.byteEnd, loadSignal), segment.byteStart, layout);
      let input: Uint8Array;
      let from: number;
      if (running && running.next === index) {
        input = concatBytes([running.held, packets]);
        from = 0;
      } else {
        const infos = packetInfos(packets);
        const start = firstKeyPicture(infos);
        running = null;
        if (start < 0) return new Uint8Array(0);
        running = { muxer: newTransmuxer(), next: index, held: new Uint8Array(0) };
        input = concatBytes([tables, splitAtPicture(packets, start).after]);
        from = tables.length / PACKET_BYTES;
      }
      const infos = packetInfos(input);
      const cut = index === segments.length - 1 ? -1 : lastKeyPicture(infos, from);
      let now: Uint8Array;
      let held: Uint8Array;
      if (cut >= 0) {
        const parts = splitAtPicture(input, cut);
        now = parts.before;
        held = parts.after;
      } else if (index === segments.length - 1 || input.length > HOLD_LIMIT_BYTES) {
        now = input;
        held = new Uint8Array(0);
      } else {
        now = new Uint8Array(0);
        held = input;
      }
      running.next = index + 1;
      running.held = held;
      return now.length === 0 ? new Uint8Array(0) : flushThrough(running.muxer, now).data;
    },
  };
}
