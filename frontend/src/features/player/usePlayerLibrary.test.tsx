import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { subscribeShellNotices, type ShellNotice } from "../../lib/notices";
import { makeLibraryItem, MEDIA_LIBRARY_KEY } from "./model/library";
import { LIBRARY_NOT_SAVED_TEXT, usePlayerLibrary } from "./usePlayerLibrary";

const firstBytes = vi.hoisted(() => ({ byPath: new Map<string, Uint8Array>() }));
vi.mock("../../platform/fs", () => ({
  readFirstBytes: async (path: string, count: number) => {
    const bytes = firstBytes.byPath.get(path);
    if (!bytes) throw new Error(`no such file: ${path}`);
    return bytes.slice(0, count);
  },
}));

function transportStream(): Uint8Array {
  const bytes = new Uint8Array(752);
  for (let at = 0; at < bytes.length; at += 188) bytes[at] = 0x47;
  return bytes;
}

describe("the player's library", () => {
  let notices: ShellNotice[];
  let unsubscribe: () => void;
  beforeEach(() => {
    window.localStorage.clear();
    firstBytes.byPath.clear();
    notices = [];
    unsubscribe = subscribeShellNotices((notice) => notices.push(notice));
  });
  afterEach(() => {
    unsubscribe();
    vi.restoreAllMocks();
  });

  it("adds media paths once, skipping other files and a .ts file that is no stream, and saves them", async () => {
    firstBytes.byPath.set("/m/clip.ts", new TextEncoder().encode("export const x = 1;\n".repeat(40)));
    firstBytes.byPath.set("/m/real.mts", transportStream());
    const { result } = renderHook(() => usePlayerLibrary());
    let added: Awaited<ReturnType<typeof result.current.addPaths>> | undefined;
    await act(async () => {
      added = await result.current.addPaths(["/m/a.mp3", "/m/A.MP3", "/m/notes.txt", "/m/clip.ts", "/m/real.mts", "/m/p.png"]);
    });
    expect(added?.added.map((item) => item.path)).toEqual(["/m/a.mp3", "/m/real.mts", "/m/p.png"]);
    expect(result.current.library.map((item) => item.kind)).toEqual(["audio", "video", "image"]);
    const stored = JSON.parse(window.localStorage.getItem(MEDIA_LIBRARY_KEY) ?? "[]") as unknown[];
    expect(stored).toHaveLength(3);
  });

  it("keeps the library for this run and warns once when storage refuses it", async () => {
    const refuse = vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    const { result } = renderHook(() => usePlayerLibrary());
    await act(async () => {
      await result.current.addPaths(["/m/one.mp3"]);
    });
    await act(async () => {
      await result.current.addPaths(["/m/two.mp3"]);
    });
    expect(result.current.library.map((item) => item.name)).toEqual(["one.mp3", "two.mp3"]);
    expect(notices.map((notice) => [notice.level, notice.message])).toEqual([["warning", LIBRARY_NOT_SAVED_TEXT]]);
    refuse.mockRestore();
  });

  it("checks stored transport streams again when it first shows and drops those that fail", async () => {
    const items = [
      makeLibraryItem("/v/good.ts", "video", 1, (p) => p),
      makeLibraryItem("/v/gone.ts", "video", 1, (p) => p),
      makeLibraryItem("/v/not-a-stream.mts", "video", 1, (p) => p),
      makeLibraryItem("/v/film.mp4", "video", 1, (p) => p),
    ];
    window.localStorage.setItem(MEDIA_LIBRARY_KEY, JSON.stringify(items));
    firstBytes.byPath.set("/v/good.ts", transportStream());
    firstBytes.byPath.set("/v/not-a-stream.mts", new Uint8Array(752));
    const { result } = renderHook(() => usePlayerLibrary());
    await waitFor(() => expect(result.current.library.map((item) => item.path)).toEqual(["/v/good.ts", "/v/film.mp4"]));
  });
});
