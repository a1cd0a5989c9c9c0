import { describe, expect, it, vi } from "vitest";
import { readFile, readFirstBytes, stat, watch, writeTextFile, type WatchEvent } from "./fs";
import { installFakeBridge } from "../test/fakeBridge";

describe("fs client", () => {
  it("sends each command with its argument names", async () => {
    const fake = installFakeBridge()
      .on("plugin:fs|stat", () => ({ isFile: true, size: 3, birthtime: null, dev: 1, ino: 2 }))
      .on("plugin:fs|write_text_file", () => null)
      .on("plugin:fs|read_file", () => new Uint8Array([7, 8]).buffer);
    expect((await stat("/a/b")).birthtime).toBeNull();
    await writeTextFile("/a/b.tmp", "{}");
    expect(Array.from(await readFile("/a/b"))).toEqual([7, 8]);
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:fs|stat", { path: "/a/b" }],
      ["plugin:fs|write_text_file", { path: "/a/b.tmp", contents: "{}", options: {} }],
      ["plugin:fs|read_file", { path: "/a/b" }],
    ]);
  });

  it("delivers watch batches until unwatched, and unwatches once", async () => {
    const fake = installFakeBridge()
      .on("plugin:fs|watch", () => 5)
      .on("plugin:fs|unwatch", () => null);
    const seen: WatchEvent[] = [];
    const unwatch = await watch("/music", (e) => seen.push(e), { recursive: true, delayMs: 1500 });
    const sent = JSON.parse(fake.calls[0]!.wire!);
    expect(sent).toMatchObject({ paths: ["/music"], options: { recursive: true, delayMs: 1500 } });
    fake.send(Number(sent.onEvent.split(":")[1]), { type: "change", paths: ["/music/a.flac"] });
    expect(seen).toEqual([{ type: "change", paths: ["/music/a.flac"] }]);
    await unwatch();
    await unwatch();
    expect(fake.calls.filter((c) => c.cmd === "plugin:fs|unwatch").map((c) => c.args)).toEqual([{ rid: 5 }]);
  });

  it("reads the first bytes through a ranged asset request", async () => {
    installFakeBridge();
    const fetchImpl = vi.fn(async () => new Response(new Uint8Array([0x47, 1, 2]), { status: 206 }));
    const bytes = await readFirstBytes("/v/clip.ts", 752, fetchImpl);
    expect(Array.from(bytes)).toEqual([0x47, 1, 2]);
    expect(fetchImpl).toHaveBeenCalledWith("asset://localhost/%2Fv%2Fclip.ts", { headers: { Range: "bytes=0-751" } });
    const empty = vi.fn(async () => new Response(null, { status: 416 }));
    expect((await readFirstBytes("/v/empty.ts", 752, empty as unknown as typeof fetch)).length).toBe(0);
  });
});
