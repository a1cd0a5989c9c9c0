import { describe, expect, it } from "vitest";
import { isTransportStreamFile, kindMatchesPath, looksLikeTransportStream, playerKindOfFile, TRANSPORT_PROBE_BYTES } from "./kinds";

function bytesWithSync(length: number, syncAt: number[]): Uint8Array {
  const bytes = new Uint8Array(length);
  for (const at of syncAt) if (at < length) bytes[at] = 0x47;
  return bytes;
}

describe("transport-stream test", () => {
  it.each([
    { name: "375 bytes, even with sync bytes", bytes: bytesWithSync(375, [0, 188]), stream: false },
    { name: "376 bytes with sync at 0 and 188", bytes: bytesWithSync(376, [0, 188]), stream: true },
    { name: "376 bytes without sync bytes", bytes: bytesWithSync(376, []), stream: false },
    { name: "752 bytes with sync at 187 and 375", bytes: bytesWithSync(752, [187, 375]), stream: true },
    { name: "752 bytes, first sync at 188 only (no start within the first packet)", bytes: bytesWithSync(752, [188]), stream: false },
    { name: "752 bytes, sync bytes 187 apart", bytes: bytesWithSync(752, [10, 197]), stream: false },
    { name: "384 bytes of 192-byte packets, sync after the 4-byte timecode", bytes: bytesWithSync(384, [4, 196]), stream: true },
    { name: "752 bytes of 192-byte packets", bytes: bytesWithSync(752, [4, 196, 388, 580]), stream: true },
    { name: "383 bytes, sync bytes 192 apart but less than two packets", bytes: bytesWithSync(383, [4, 196]), stream: false },
    { name: "752 bytes, sync bytes 190 apart", bytes: bytesWithSync(752, [4, 194]), stream: false },
    { name: "376 bytes, the partner byte just past the data", bytes: bytesWithSync(376, [188]), stream: false },
    { name: "a text file that happens to start with G", bytes: new TextEncoder().encode("G".padEnd(400, "x")), stream: false },
  ])("$name", ({ bytes, stream }) => {
    expect(looksLikeTransportStream(bytes)).toBe(stream);
  });

  it("reads the first 752 bytes and treats a read failure as no stream", async () => {
    const asked: number[] = [];
    const stream = await isTransportStreamFile("/m/a.ts", async (_path, count) => {
      asked.push(count);
      return bytesWithSync(count, [5, 193]);
    });
    expect(stream).toBe(true);
    expect(asked).toEqual([TRANSPORT_PROBE_BYTES]);
    expect(await isTransportStreamFile("/m/b.ts", () => Promise.reject(new Error("denied")))).toBe(false);
  });
});

describe("kinds by extension", () => {
  const stream = async (_path: string, count: number) => bytesWithSync(count, [0, 188, 376]);
  const notStream = async (_path: string, count: number) => new Uint8Array(count);

  it.each([
    ["/m/song.MP3", "audio"],
    ["/m/tune.mid", "audio"],
    ["/m/Wave.wave", "audio"],
    ["/m/pic.JPEG", "image"],
    ["/m/vector.svg", "image"],
    ["/m/film.m2ts", "video"],
    ["/m/film.ogv", "video"],
    ["/m/notes.txt", null],
    ["/m/icon.ico", null],
    ["/m/.mp3", null],
    ["/m/noext", null],
  ])("%s is %s", async (path, kind) => {
    expect(await playerKindOfFile(path, notStream)).toBe(kind);
  });

  it("a .ts or .mts file is video only when its bytes are a transport stream", async () => {
    expect(await playerKindOfFile("/m/clip.ts", notStream)).toBeNull();
    expect(await playerKindOfFile("/m/clip.mts", stream)).toBe("video");
    expect(await playerKindOfFile("/m/CLIP.TS", stream)).toBe("video");
  });

  it.each([
    ["video", "/m/a.ts", true],
    ["video", "/m/a.MTS", true],
    ["audio", "/m/a.ts", false],
    ["audio", "/m/a.mp4", false],
    ["image", "/m/a.png", true],
  ] as const)("stored kind %s agrees with %s: %s", (kind, path, agrees) => {
    expect(kindMatchesPath(kind, path)).toBe(agrees);
  });
});
