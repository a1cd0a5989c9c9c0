import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { prepareVideo } from "./preparedVideo";

// A short MP4 read whole: fed to a media source from the copy in memory when
// the source takes it, else handed to the element as a blob.

let folder = "";
let clip = new Uint8Array(0);

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "norvo-prepared-"));
  const file = join(folder, "clip.mp4");
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file]);
  clip = new Uint8Array(readFileSync(file));
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));
afterEach(() => vi.unstubAllGlobals());

function serve(bytes: Uint8Array, supports: boolean) {
  const ranges: Array<string | null> = [];
  vi.stubGlobal("MediaSource", { isTypeSupported: () => supports });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (_url: string, init?: RequestInit) => {
      const range = new Headers(init?.headers).get("Range");
      ranges.push(range);
      if (range === "bytes=0-0") return new Response(bytes.slice(0, 1), { status: 206, headers: { "Content-Range": `bytes 0-0/${bytes.length}` } });
      return new Response(bytes.slice(), { status: 200 });
    }),
  );
  return ranges;
}

const url = "asset://localhost/%2Fm%2Fclip.mp4";

describe("a video read whole", () => {
  it("goes to the media source from memory, reading the file once", async () => {
    const ranges = serve(clip, true);
    const prepared = await prepareVideo(url, new AbortController().signal, { limit: 1024 ** 2, feedFromMemory: true });
    expect(prepared.kind).toBe("stream");
    if (prepared.kind !== "stream") return;
    expect(prepared.fromMemory).toBe(true);
    expect(prepared.source.mimeType).toMatch(/^video\/mp4; codecs="avc1\./);
    expect(prepared.source.durationSeconds).toBeCloseTo(2, 1);
    // One size request and one whole read; the segments come from memory.
    const first = await prepared.source.load(0, new AbortController().signal);
    expect(first.length).toBeGreaterThan(0);
    expect(ranges).toEqual(["bytes=0-0", null]);
  });

  it("gets a blob of the same bytes when the media source refuses its codecs", async () => {
    const ranges = serve(clip, false);
    const prepared = await prepareVideo(url, new AbortController().signal, { limit: 1024 ** 2, feedFromMemory: true, mimeType: "video/mp4" });
    expect(prepared.kind).toBe("url");
    if (prepared.kind !== "url") return;
    expect(prepared.media.url).toMatch(/^blob:/);
    prepared.media.release();
    expect(ranges).toEqual(["bytes=0-0", null]);
  });

  it("stays a blob without being asked to feed from memory", async () => {
    serve(clip, true);
    const prepared = await prepareVideo(url, new AbortController().signal, { limit: 1024 ** 2 });
    expect(prepared.kind).toBe("url");
    if (prepared.kind === "url") prepared.media.release();
  });
});
