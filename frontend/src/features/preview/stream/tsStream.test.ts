import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Transmuxer } from "mux.js/lib/mp4/transmuxer.js";
import { openTsStream } from "./tsStream";
import { StreamUnsupportedError } from "./streamSource";

// Six seconds of 25 fps video with a key picture every second and AAC sound,
// made by ffmpeg as a plain .ts, and the same packets each led by a 4-byte
// timecode as camcorders and discs write them (.mts, .m2ts).

let folder = "";
const files: Record<"ts" | "m2ts", Uint8Array> = { ts: new Uint8Array(0), m2ts: new Uint8Array(0) };

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "norvo-ts-"));
  const ts = join(folder, "clip.ts");
  const quiet = ["-hide_banner", "-loglevel", "error", "-y"];
  execFileSync("ffmpeg", [
    ...quiet,
    ...["-f", "lavfi", "-i", "testsrc=size=160x90:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"],
    ...["-t", "6", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-f", "mpegts", ts],
  ]);
  files.ts = new Uint8Array(readFileSync(ts));
  const packets = files.ts.length / 188;
  files.m2ts = new Uint8Array(packets * 192);
  for (let index = 0; index < packets; index++) {
    new DataView(files.m2ts.buffer).setUint32(index * 192, (index * 1234) & 0x3fffffff);
    files.m2ts.set(files.ts.subarray(index * 188, (index + 1) * 188), index * 192 + 4);
  }
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

const signal = new AbortController().signal;
const readerOf = (bytes: Uint8Array) => async (start: number, end: number) => bytes.slice(start, end);
const supportsAll = () => true;

interface Fragment {
  track: number;
  decodeTime: number;
  samples: number;
  /** Whether the fragment's first sample can be decoded on its own. */
  startsWithSync: boolean;
}

function u32(bytes: Uint8Array, at: number): number {
  return new DataView(bytes.buffer, bytes.byteOffset).getUint32(at);
}

/** The track fragments of a run of moof/mdat pairs, as the media source will read them. */
function fragmentsOf(bytes: Uint8Array): Fragment[] {
  const out: Fragment[] = [];
  const walk = (from: number, to: number, into: (type: string, body: number, end: number) => void) => {
    for (let at = from; at + 8 <= to; ) {
      const size = u32(bytes, at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      into(type, at + 8, at + size);
      if (size < 8) break;
      at += size;
    }
  };
  walk(0, bytes.length, (type, body, end) => {
    if (type !== "moof") return;
    walk(body, end, (inner, trafBody, trafEnd) => {
      if (inner !== "traf") return;
      const fragment: Fragment = { track: 0, decodeTime: 0, samples: 0, startsWithSync: false };
      walk(trafBody, trafEnd, (box, at) => {
        if (box === "tfhd") fragment.track = u32(bytes, at + 4);
        if (box === "tfdt") fragment.decodeTime = bytes[at] === 1 ? u32(bytes, at + 4) * 2 ** 32 + u32(bytes, at + 8) : u32(bytes, at + 4);
        if (box === "trun") {
          const flags = u32(bytes, at) & 0xffffff;
          fragment.samples = u32(bytes, at + 4);
          let field = at + 8 + (flags & 0x1 ? 4 : 0);
          if (flags & 0x4) fragment.startsWithSync = (u32(bytes, field) & 0x10000) === 0;
          else {
            field += (flags & 0x100 ? 4 : 0) + (flags & 0x200 ? 4 : 0);
            fragment.startsWithSync = flags & 0x400 ? (u32(bytes, field) & 0x10000) === 0 : true;
          }
        }
      });
      out.push(fragment);
    });
  });
  return out;
}

function samplesByTrack(fragments: readonly Fragment[]): Map<number, number> {
  const totals = new Map<number, number>();
  for (const { track, samples } of fragments) totals.set(track, (totals.get(track) ?? 0) + samples);
  return totals;
}

/** The whole file through one transmuxer in one go: what the pieces together must add up to. */
function wholeFile(bytes: Uint8Array): Map<number, number> {
  const muxer = new Transmuxer({ keepOriginalTimestamps: true, remux: true });
  const parts: Uint8Array[] = [];
  muxer.on("data", (segment) => parts.push(segment.data));
  muxer.push(bytes);
  muxer.flush();
  return samplesByTrack(parts.flatMap(fragmentsOf));
}

/** The track with the 150 pictures. */
const videoTrack = () => [...wholeFile(files.ts).entries()].find(([, count]) => count === 150)![0];

describe("transport streams through a media source", () => {
  it.each(["ts", "m2ts"] as const)("a .%s opens with its codecs, duration and clock offset", async (kind) => {
    const asked: string[] = [];
    const source = await openTsStream(readerOf(files[kind]), files[kind].length, signal, (type) => asked.push(type) > 0, 16 * 1024);
    // Plain AAC is object type 2 (LC); the transmuxer's own probe would say 5.
    expect(source.mimeType).toMatch(/^video\/mp4; codecs="avc1\.[0-9a-f]{6},mp4a\.40\.2"$/);
    expect(asked).toEqual([source.mimeType]);
    expect(source.durationSeconds).toBeGreaterThan(5.5);
    expect(source.durationSeconds).toBeLessThan(6.5);
    // ffmpeg starts a transport stream's clock at 1.4 s; the first picture is shown two frames later, after two B pictures.
    expect(source.timestampOffset).toBeCloseTo(-1.48, 6);
    expect(source.segments.length).toBeGreaterThan(3);
    expect(source.segments[0]!.startSeconds).toBe(0);
    expect(source.segments.at(-1)!.byteEnd).toBe(files[kind].length);
    expect(source.segments.at(-1)!.endSeconds).toBeCloseTo(source.durationSeconds, 6);
  });

  it.each(["ts", "m2ts"] as const)("pieces read in turn from a .%s add up to the whole file, each fragment starting on a key picture", async (kind) => {
    const source = await openTsStream(readerOf(files[kind]), files[kind].length, signal, supportsAll, 16 * 1024);
    const fragments: Fragment[] = [];
    let empty = 0;
    for (let index = 0; index < source.segments.length; index++) {
      const bytes = await source.load(index, signal);
      if (bytes.length === 0) empty++;
      fragments.push(...fragmentsOf(bytes));
    }
    expect(samplesByTrack(fragments)).toEqual(wholeFile(files.ts));
    // 150 pictures: none lost or repeated at the cuts.
    expect([...samplesByTrack(fragments).values()]).toContain(150);
    const video = fragments.filter((fragment) => fragment.samples > 0 && fragment.track === videoTrack());
    expect(video.length).toBeGreaterThan(3);
    for (const fragment of video) expect(fragment.startsWithSync).toBe(true);
    // A key picture every second but pieces of 16 KB: some pieces end before the next one and hold it all back.
    expect(empty).toBeLessThan(source.segments.length);
  });

  it("a piece read out of turn starts at its first key picture on the file's clock", async () => {
    const source = await openTsStream(readerOf(files.ts), files.ts.length, signal, supportsAll, 32 * 1024);
    expect(source.segments.length).toBeGreaterThanOrEqual(3);
    const late = 1;
    const fragments = fragmentsOf(await source.load(late, signal));
    expect(fragments.length).toBeGreaterThan(0);
    const video = fragments.find((fragment) => fragment.track === videoTrack())!;
    expect(video.startsWithSync).toBe(true);
    // On the file's 90 kHz clock, moved by the offset: later than the piece's estimated start less a second's key interval.
    const seconds = video.decodeTime / 90_000 + source.timestampOffset!;
    expect(seconds).toBeGreaterThan(source.segments[late]!.startSeconds - 1.5);
    expect(seconds).toBeLessThan(source.durationSeconds);
    // Reading on from there continues the same transmuxer.
    const next = fragmentsOf(await source.load(late + 1, signal));
    expect(next.length).toBeGreaterThan(0);
    for (const fragment of next.filter((item) => item.track === videoTrack())) expect(fragment.startsWithSync).toBe(true);
  });

  it.each([
    { name: "an empty file", bytes: () => new Uint8Array(0), supports: supportsAll },
    { name: "text named .ts", bytes: () => new TextEncoder().encode("export const x = 1;\n".repeat(100)), supports: supportsAll },
    { name: "codecs the web view refuses", bytes: () => files.ts, supports: () => false },
  ])("$name is refused as unstreamable", async ({ bytes, supports }) => {
    const data = bytes();
    await expect(openTsStream(readerOf(data), data.length, signal, supports)).rejects.toBeInstanceOf(StreamUnsupportedError);
  });
});
