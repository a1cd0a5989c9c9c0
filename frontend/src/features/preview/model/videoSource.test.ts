import { afterEach, describe, expect, it, vi } from "vitest";
import { playableVideoUrl, totalFromContentRange, VideoTooLargeError, videoRoad, WHOLE_READ_LIMIT_BYTES } from "./videoSource";

afterEach(() => vi.unstubAllGlobals());

function serve(size: number) {
  const requests: Array<{ url: string; range: string | null }> = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const range = new Headers(init?.headers).get("Range");
      requests.push({ url, range });
      if (range === "bytes=0-0") return new Response(new Uint8Array(1), { status: 206, headers: { "Content-Range": `bytes 0-0/${size}` } });
      return new Response(new Uint8Array(Math.min(size, 1024)), { status: 200 });
    }),
  );
  return requests;
}

describe("video sources", () => {
  it.each([
    ["bytes 0-0/1073741824", 1073741824],
    ["bytes */42", 42],
    ["bytes 0-0/*", null],
    [null, null],
  ])("reads the total of %s", (header, total) => {
    expect(totalFromContentRange(header)).toBe(total);
  });

  it("reads a short file whole for the video element", async () => {
    const requests = serve(500_000);
    const media = await playableVideoUrl("asset://localhost/clip.mp4");
    expect(media.url).toMatch(/^blob:/);
    media.release();
    expect(requests.map((r) => r.range)).toEqual(["bytes=0-0", null]);
  });

  it("refuses a large file after one one-byte request, never reading it", async () => {
    const requests = serve(1024 ** 3);
    await expect(playableVideoUrl("asset://localhost/big.mp4")).rejects.toBeInstanceOf(VideoTooLargeError);
    expect(requests).toEqual([{ url: "asset://localhost/big.mp4", range: "bytes=0-0" }]);
  });

  it("passes a URL the element takes as it is", async () => {
    const requests = serve(10);
    const media = await playableVideoUrl("blob:abc");
    expect(media.url).toBe("blob:abc");
    expect(requests).toEqual([]);
  });

  it.each([
    ["a short MP4 is read whole", "asset://localhost/%2Fa%2Fclip.mp4", 10_000_000, true, { kind: "whole" }],
    ["a short MKV is read whole too", "asset://localhost/%2Fa%2Fclip.mkv", WHOLE_READ_LIMIT_BYTES, true, { kind: "whole" }],
    ["a long MP4 streams", "asset://localhost/%2Fa%2FLong%20one.MP4", 2 * 1024 ** 3, true, { kind: "stream", format: "mp4" }],
    ["a long MOV streams as MP4", "asset://localhost/%2Fa%2Ftake.mov?x=1", 2 * 1024 ** 3, true, { kind: "stream", format: "mp4" }],
    ["a long M4V streams as MP4", "asset://localhost/%2Fa%2Fshow.m4v", 2 * 1024 ** 3, true, { kind: "stream", format: "mp4" }],
    ["a long WebM streams", "asset://localhost/%2Fa%2Fcall.webm", WHOLE_READ_LIMIT_BYTES + 1, true, { kind: "stream", format: "webm" }],
    ["a short transport stream streams, since the element takes none from a blob", "asset://localhost/%2Fa%2Fnews.ts", 1000, true, { kind: "stream", format: "ts" }],
    ["a camcorder .MTS streams", "asset://localhost/%2Fa%2F00001.MTS", 2 * 1024 ** 3, true, { kind: "stream", format: "ts" }],
    ["a disc .m2ts streams", "asset://localhost/%2Fa%2F00002.m2ts", WHOLE_READ_LIMIT_BYTES, true, { kind: "stream", format: "ts" }],
    ["a transport stream without a media source is refused", "asset://localhost/%2Fa%2Fnews.ts", 1000, false, { kind: "too-large" }],
    ["a long MKV goes to the module's frames", "asset://localhost/%2Fa%2Fmovie.mkv", 2 * 1024 ** 3, true, { kind: "too-large" }],
    ["a long MP4 without a media source goes to the module's frames", "asset://localhost/%2Fa%2Fclip.mp4", 2 * 1024 ** 3, false, { kind: "too-large" }],
    ["a file of unknown size is never read whole", "asset://localhost/%2Fa%2Fclip.mp4", null, true, { kind: "too-large" }],
  ])("%s", (_, url, size, canStream, road) => {
    expect(videoRoad(url, size, canStream)).toEqual(road);
  });
});
