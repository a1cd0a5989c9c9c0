import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import type { MediaLibraryItem } from "./library";
import { CANNOT_PLAY_TRANSPORT_STREAM_TEXT, CANNOT_STREAM_TEXT, MEMORY_LIMIT_BYTES, preparePlayback } from "./source";

afterEach(() => vi.unstubAllGlobals());

const video = (path: string): MediaLibraryItem => ({ id: path, kind: "video", name: path.split("/").pop()!, path, folder: "/m", addedAt: 1, src: "" });

/** A file of `size` bytes behind the host's schemes, all text (no stream of any kind). */
function serve(size: number) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (_url: string, init?: RequestInit) => {
      const range = new Headers(init?.headers).get("Range");
      const match = /bytes=(\d+)-(\d+)/.exec(range ?? "");
      if (!match) return new Response(new Uint8Array(size).fill(0x78), { status: 200 });
      const start = Number(match[1]);
      const end = Math.min(size - 1, Number(match[2]));
      return new Response(new Uint8Array(end - start + 1).fill(0x78), { status: 206, headers: { "Content-Range": `bytes ${start}-${end}/${size}` } });
    }),
  );
}

describe("where a video plays from", () => {
  it.each([
    { name: "a transport stream that holds nothing the player can play", path: "/m/News.ts", size: 4096, mediaSource: true, reason: CANNOT_PLAY_TRANSPORT_STREAM_TEXT },
    { name: "a camcorder stream without a media source", path: "/m/00001.MTS", size: 4096, mediaSource: false, reason: CANNOT_PLAY_TRANSPORT_STREAM_TEXT },
    { name: "a long MKV", path: "/m/film.mkv", size: MEMORY_LIMIT_BYTES + 1, mediaSource: true, reason: CANNOT_STREAM_TEXT },
  ])("$name gets the deck's sentence", async ({ path, size, mediaSource, reason }) => {
    installFakeBridge();
    serve(size);
    if (mediaSource) vi.stubGlobal("MediaSource", { isTypeSupported: () => true });
    const source = await preparePlayback(video(path), new AbortController().signal, async () => size);
    expect(source).toMatchObject({ mode: "unplayable", reason });
  });
});
