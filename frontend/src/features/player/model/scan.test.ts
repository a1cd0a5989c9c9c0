import { describe, expect, it } from "vitest";
import { FlowStore } from "../../jobs";
import { scanMediaFolders, SCAN_MAX_DEPTH, type ScanEntry, type ScanFileSystem } from "./scan";
import { kindOfExtension, extensionOf } from "./kinds";

function tree(folders: Record<string, Array<string>>, failing: string[] = []): ScanFileSystem & { listed: string[] } {
  const listed: string[] = [];
  return {
    listed,
    async readDir(path) {
      listed.push(path);
      if (failing.includes(path)) throw new Error("permission denied");
      return (folders[path] ?? []).map<ScanEntry>((name) => ({ name: name.replace(/\/$/, ""), isDirectory: name.endsWith("/"), isFile: !name.endsWith("/") }));
    },
    async kindOf(path) {
      return kindOfExtension(extensionOf(path));
    },
  };
}

describe("folder scan", () => {
  it("walks subfolders, skips unreadable ones and non-media files, and completes", async () => {
    const store = new FlowStore();
    const files = tree({ "/m": ["a.mp3", "sub/", "locked/", "notes.txt"], "/m/sub": ["b.webm", "c.png"] }, ["/m/locked"]);
    await scanMediaFolders(["/m"], store, files);
    expect(store.get("scanStatus", "")).toBe("complete");
    expect(store.get("scanFoundPaths", [])).toEqual(["/m/a.mp3", "/m/sub/b.webm", "/m/sub/c.png"]);
    expect(store.get("scanFoldersVisited", 0)).toBe(3);
    expect(store.get("scanFilesFound", 0)).toBe(3);
  });

  it("stops when cancel is requested and keeps what it found", async () => {
    const store = new FlowStore();
    const files = tree({ "/m": ["a.mp3", "b.mp3", "c.mp3"], "/n": ["d.mp3"] });
    const kindOf = files.kindOf;
    files.kindOf = async (path) => {
      if (path === "/m/b.mp3") store.setMany({ scanCancelRequested: true });
      return kindOf(path);
    };
    await scanMediaFolders(["/m", "/n"], store, files);
    expect(store.get("scanStatus", "")).toBe("cancelled");
    expect(store.get("scanFoundPaths", [])).toEqual(["/m/a.mp3", "/m/b.mp3"]);
    expect(files.listed).toEqual(["/m"]);
  });

  it("goes no deeper than 40 levels below the chosen folder", async () => {
    const folders: Record<string, string[]> = {};
    let path = "/deep";
    for (let level = 0; level <= SCAN_MAX_DEPTH + 2; level++) {
      folders[path] = [`f${level}.mp3`, "d/"];
      path = `${path}/d`;
    }
    const store = new FlowStore();
    await scanMediaFolders(["/deep"], store, tree(folders));
    expect(store.get("scanFoldersVisited", 0)).toBe(SCAN_MAX_DEPTH + 1);
    expect(store.get<string[]>("scanFoundPaths", []).at(-1)).toMatch(/f40\.mp3$/);
  });

  it("writes progress at most every 120 ms", async () => {
    const store = new FlowStore();
    const writes: number[] = [];
    store.subscribe("scanFoldersVisited", () => writes.push(store.get("scanFoldersVisited", 0)));
    let clock = 0;
    const folders: Record<string, string[]> = { "/m": Array.from({ length: 10 }, (_, i) => `s${i}/`) };
    await scanMediaFolders(["/m"], store, tree(folders), () => (clock += 50));
    // Eleven folders at 50 ms apiece, so a write every third folder at most, plus the final ones.
    expect(writes.length).toBeLessThanOrEqual(6);
    expect(writes.at(-1)).toBe(11);
  });

  it("an exception ends the scan with an error", async () => {
    const store = new FlowStore();
    const files = tree({ "/m": ["a.mp3"] });
    files.kindOf = () => Promise.reject(new Error("boom"));
    await scanMediaFolders(["/m"], store, files);
    expect(store.get("scanStatus", "")).toBe("error");
  });
});
