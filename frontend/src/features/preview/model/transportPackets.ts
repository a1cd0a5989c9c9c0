import type { MediaSegment } from "./streamWindow";

// MPEG transport streams as a media source needs them: plain 188-byte
// packets (the 192-byte packets of camcorder and disc files carry a 4-byte
// timecode first), where pictures and key pictures start, and the file cut
// into pieces of whole packets. Pure, so small built fixtures pin it down.

export const PACKET_BYTES = 188;
export const TIMECODE_PACKET_BYTES = 192;
const SYNC_BYTE = 0x47;
/** About this many bytes of whole packets make one piece. */
export const PIECE_BYTES = 2 * 1024 * 1024;
const PTS_CLOCK = 90_000;
const PTS_WRAP = 2 ** 33;

export interface PacketLayout {
  /** 188, or 192 when each packet is led by a timecode. */
  packetBytes: number;
  /** Where the first whole packet begins (its timecode, for 192-byte packets). */
  firstPacket: number;
}

/** Sync bytes this many packets apart decide the layout. */
const SYNC_RUN = 3;

function syncRunAt(bytes: Uint8Array, at: number, step: number): boolean {
  let seen = 0;
  for (let position = at; position < bytes.length && seen < SYNC_RUN; position += step, seen++) {
    if (bytes[position] !== SYNC_BYTE) return false;
  }
  // A short read may hold fewer packets than the run; two in a row still count.
  return seen >= Math.min(SYNC_RUN, 2);
}

/** The packet layout of the bytes at a file's start, or null when they are no transport stream. */
export function packetLayoutOf(bytes: Uint8Array): PacketLayout | null {
  for (const packetBytes of [PACKET_BYTES, TIMECODE_PACKET_BYTES]) {
    const lead = packetBytes - PACKET_BYTES;
    for (let start = 0; start < packetBytes; start++) {
      const sync = start + lead;
      if (sync + packetBytes >= bytes.length) break;
      if (syncRunAt(bytes, sync, packetBytes)) return { packetBytes, firstPacket: start };
    }
  }
  return null;
}

/** Where whole packets of the layout begin at or after `offset` (a piece boundary). */
export function packetBoundary(layout: PacketLayout, offset: number): number {
  if (offset <= layout.firstPacket) return layout.firstPacket;
  const index = Math.ceil((offset - layout.firstPacket) / layout.packetBytes);
  return layout.firstPacket + index * layout.packetBytes;
}

/**
 * The whole packets of `bytes` (read from `byteStart` of the file) as plain
 * 188-byte packets: timecodes dropped, a partial packet at either end left
 * out, and a packet whose sync byte is missing skipped.
 */
export function plainPackets(bytes: Uint8Array, byteStart: number, layout: PacketLayout): Uint8Array<ArrayBuffer> {
  const lead = layout.packetBytes - PACKET_BYTES;
  const first = packetBoundary(layout, byteStart) - byteStart;
  const out = new Uint8Array(Math.floor(Math.max(0, bytes.length - first) / layout.packetBytes) * PACKET_BYTES);
  let written = 0;
  for (let at = first; at + layout.packetBytes <= bytes.length; at += layout.packetBytes) {
    if (bytes[at + lead] !== SYNC_BYTE) continue;
    out.set(bytes.subarray(at + lead, at + layout.packetBytes), written);
    written += PACKET_BYTES;
  }
  return out.slice(0, written);
}

export interface PacketInfo {
  pid: number;
  /** A payload (PES packet or table section) starts in this packet. */
  unitStart: boolean;
  /** A video PES packet starts here: the start of a picture. */
  picture: boolean;
  /** The picture is one decoding can start from. */
  key: boolean;
  /** The presentation time of the PES packet starting here, in 90 kHz ticks. */
  pts: number | null;
}

function payloadStart(packet: Uint8Array): number {
  const control = (packet[3]! >> 4) & 0x3;
  if (control === 0 || control === 2) return PACKET_BYTES;
  return control === 3 ? 5 + packet[4]! : 4;
}

function readPts(bytes: Uint8Array, at: number): number {
  return (
    ((bytes[at]! >> 1) & 0x07) * 2 ** 30 +
    ((bytes[at + 1]! << 7) | (bytes[at + 2]! >> 1)) * 2 ** 15 +
    ((bytes[at + 3]! << 7) | (bytes[at + 4]! >> 1))
  );
}

/** Whether an H.264 or H.265 access unit's leading bytes hold a parameter set or an instant refresh. */
function holdsKeyUnit(bytes: Uint8Array, from: number, to: number): boolean {
  for (let at = from; at + 3 < to; at++) {
    if (bytes[at] !== 0 || bytes[at + 1] !== 0 || bytes[at + 2] !== 1) continue;
    const header = bytes[at + 3]!;
    const avc = header & 0x1f;
    if (avc === 5 || avc === 7) return true;
    const hevc = (header >> 1) & 0x3f;
    if ((header & 0x81) === 0 && hevc >= 16 && hevc <= 21) return true;
  }
  return false;
}

/** What one plain 188-byte packet starts. */
export function packetInfo(packet: Uint8Array): PacketInfo {
  const pid = ((packet[1]! & 0x1f) << 8) | packet[2]!;
  const unitStart = (packet[1]! & 0x40) !== 0;
  const info: PacketInfo = { pid, unitStart, picture: false, key: false, pts: null };
  const start = payloadStart(packet);
  if (!unitStart || start + 9 > PACKET_BYTES) return info;
  if (packet[start] !== 0 || packet[start + 1] !== 0 || packet[start + 2] !== 1) return info;
  const streamId = packet[start + 3]!;
  const hasPts = (packet[start + 7]! & 0x80) !== 0;
  if (hasPts && start + 14 <= PACKET_BYTES) info.pts = readPts(packet, start + 9);
  if (streamId < 0xe0 || streamId > 0xef) return info;
  info.picture = true;
  const randomAccess = (packet[3]! & 0x20) !== 0 && packet[4]! > 0 && (packet[5]! & 0x40) !== 0;
  info.key = randomAccess || holdsKeyUnit(packet, start + 9 + packet[start + 8]!, PACKET_BYTES);
  return info;
}

/** Every packet's info, for plain packets. */
export function packetInfos(packets: Uint8Array): PacketInfo[] {
  const out: PacketInfo[] = [];
  for (let at = 0; at + PACKET_BYTES <= packets.length; at += PACKET_BYTES) out.push(packetInfo(packets.subarray(at, at + PACKET_BYTES)));
  return out;
}

/** The PAT and the first table after it on each PID named there: what a fresh demuxer needs before any media. */
export function programTables(packets: Uint8Array): Uint8Array<ArrayBuffer> {
  const infos = packetInfos(packets);
  const pat = infos.findIndex((info) => info.pid === 0 && info.unitStart);
  if (pat < 0) return new Uint8Array(0);
  const patPacket = packets.subarray(pat * PACKET_BYTES, (pat + 1) * PACKET_BYTES);
  const start = payloadStart(patPacket);
  const pointer = patPacket[start]!;
  const section = start + 1 + pointer;
  const sectionLength = ((patPacket[section + 1]! & 0x0f) << 8) | patPacket[section + 2]!;
  const mapPids = new Set<number>();
  for (let at = section + 8; at + 4 <= Math.min(PACKET_BYTES, section + 3 + sectionLength - 4); at += 4) {
    const program = (patPacket[at]! << 8) | patPacket[at + 1]!;
    if (program !== 0) mapPids.add(((patPacket[at + 2]! & 0x1f) << 8) | patPacket[at + 3]!);
  }
  const picked = [patPacket];
  for (let index = pat + 1; index < infos.length && mapPids.size > 0; index++) {
    const info = infos[index]!;
    if (!info.unitStart || !mapPids.delete(info.pid)) continue;
    picked.push(packets.subarray(index * PACKET_BYTES, (index + 1) * PACKET_BYTES));
  }
  const out = new Uint8Array(picked.length * PACKET_BYTES);
  picked.forEach((packet, index) => out.set(packet, index * PACKET_BYTES));
  return out;
}

/** The index of the first packet where a key picture starts, or -1. */
export function firstKeyPicture(infos: readonly PacketInfo[]): number {
  return infos.findIndex((info) => info.key);
}

/** The index of the last packet after `after` where a key picture starts, or -1. */
export function lastKeyPicture(infos: readonly PacketInfo[], after = 0): number {
  for (let index = infos.length - 1; index > after; index--) if (infos[index]!.key) return index;
  return -1;
}

/** Plain packets split where the key picture at packet `cut` starts (the transmuxer keeps a sound payload cut short for the next part). */
export function splitAtPicture(packets: Uint8Array, cut: number): { before: Uint8Array<ArrayBuffer>; after: Uint8Array<ArrayBuffer> } {
  return { before: packets.slice(0, cut * PACKET_BYTES), after: packets.slice(cut * PACKET_BYTES) };
}

/** The earliest and latest presentation times among the packets' PES starts, optionally of pictures only. */
export function ptsSpan(infos: readonly PacketInfo[], picturesOnly = false): { first: number; last: number } | null {
  let first: number | null = null;
  let last: number | null = null;
  for (const info of infos) {
    if (info.pts === null || (picturesOnly && !info.picture)) continue;
    if (first === null || info.pts < first) first = info.pts;
    if (last === null || info.pts > last) last = info.pts;
  }
  return first === null || last === null ? null : { first, last };
}

/** Seconds from one presentation time to a later one, across the 33-bit wrap. */
export function ptsSeconds(from: number, to: number): number {
  return (((to - from) % PTS_WRAP) + PTS_WRAP) % PTS_WRAP / PTS_CLOCK;
}

/** Pieces of about PIECE_BYTES of whole packets, their times spread over the duration by bytes. */
export function planTsPieces(size: number, layout: PacketLayout, durationSeconds: number, pieceBytes = PIECE_BYTES): MediaSegment[] {
  const step = Math.max(layout.packetBytes, Math.floor(pieceBytes / layout.packetBytes) * layout.packetBytes);
  const segments: MediaSegment[] = [];
  const span = Math.max(1, size - layout.firstPacket);
  for (let start = layout.firstPacket; start + layout.packetBytes <= size; start += step) {
    const end = Math.min(size, start + step);
    segments.push({
      startSeconds: (durationSeconds * (start - layout.firstPacket)) / span,
      endSeconds: (durationSeconds * (end - layout.firstPacket)) / span,
      byteStart: start,
      byteEnd: end,
    });
  }
  return segments;
}

function findBox(bytes: Uint8Array, type: string): number {
  const codes = [...type].map((character) => character.charCodeAt(0));
  for (let at = 4; at + 4 <= bytes.length; at++) {
    if (bytes[at] === codes[0] && bytes[at + 1] === codes[1] && bytes[at + 2] === codes[2] && bytes[at + 3] === codes[3]) return at + 4;
  }
  return -1;
}

/** A descriptor's tag at `at`: where its body starts, or -1 when another tag is there. */
function descriptorBody(bytes: Uint8Array, at: number, tag: number): number {
  if (bytes[at] !== tag) return -1;
  let next = at + 1;
  for (let count = 0; count < 4 && next < bytes.length && bytes[next]! & 0x80; count++) next++;
  return next + 1;
}

/** The AAC object type in an esds box's body at `at` (after its version and flags). */
function audioObjectType(init: Uint8Array, at: number): number | null {
  if (at < 0) return null;
  const stream = descriptorBody(init, at + 4, 0x03);
  if (stream < 0) return null;
  const flags = init[stream + 2] ?? 0;
  let config = stream + 3 + (flags & 0x80 ? 2 : 0);
  if (flags & 0x40) config += 1 + (init[config] ?? 0);
  if (flags & 0x20) config += 2;
  const decoder = descriptorBody(init, config, 0x04);
  if (decoder < 0) return null;
  const specific = descriptorBody(init, decoder + 13, 0x05);
  if (specific < 0 || specific >= init.length) return null;
  return init[specific]! >> 3;
}

const hex = (value: number) => value.toString(16).padStart(2, "0");

/**
 * The codecs an init segment holds, as a media source is asked about them:
 * the H.264 profile and level from its avcC, the AAC object type from the
 * decoder-specific info of its esds.
 */
export function initSegmentCodecs(init: Uint8Array): string[] {
  const codecs: string[] = [];
  const avcC = findBox(init, "avcC");
  if (avcC >= 0 && avcC + 4 <= init.length) codecs.push(`avc1.${hex(init[avcC + 1]!)}${hex(init[avcC + 2]!)}${hex(init[avcC + 3]!)}`);
  const aac = audioObjectType(init, findBox(init, "esds"));
  if (aac !== null) codecs.push(`mp4a.40.${aac}`);
  return codecs;
}
