import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { DirEntry, FileInfo } from "../../../platform/fs";
import { newWatchRecord } from "./record";
import { scanWatchCandidates, type ScanFiles } from "./scan";
import { FileWatchdogStore, MemoryWatchdogStore, wrapWatchdogStore, type WatchdogFiles } from "./store";
import type { WatchRecord, WatchRunRecord } from "./types";

class FakeFiles implements WatchdogFiles {
  files = new Map<string, string>();
  folders = new Set<string>();
  writes: string[] = [];
  failRenameOf?: string;
  gate?: Promise<void>;
  async exists(path: string) {
    return this.files.has(path) || this.folders.has(path);
  }
  async mkdir(path: string) {
    this.folders.add(path);
  }
  async readText(path: string) {
    const text = this.files.get(path);
    if (text === undefined) throw new Error(`no ${path}`);
    return text;
  }
  async writeText(path: string, text: string) {
    if (this.gate) await this.gate;
    this.writes.push(path);
    this.files.set(path, text);
  }
  async rename(from: string, to: string) {
    if (to === this.failRenameOf) throw new Error("disk full");
    this.files.set(to, this.files.get(from)!);
    this.files.delete(from);
  }
  async remove(path: string) {
    if (!this.files.delete(path)) throw new Error("missing");
  }
}

const ROOT = "/home/u/.local/share/norvo/watchdog";

async function fileStore(files = new FakeFiles()) {
  const inner = new FileWatchdogStore(ROOT, files);
  await inner.open();
  return { files, store: wrapWatchdogStore(inner) };
}

function run(id: string, watchId = "w1"): WatchRunRecord {
  return { id, watchId, trigger: "manual", startedAt: "2026-01-01T00:00:00.000Z", status: "succeeded", fileCount: 1, successCount: 1, failCount: 0 };
}

describe("the watch store", () => {
  it("reads a bare array and writes the object form through a .tmp file", async () => {
    const { files, store } = await fileStore();
    const watch = newWatchRecord("audio");
    files.files.set(`${ROOT}/watches.json`, JSON.stringify([{ ...watch, output: { ...watch.output, plan: { ...watch.output.plan, onConflict: "ask" } } }]));
    const loaded = await store.loadWatches();
    expect(loaded[0]?.output.plan.onConflict).toBe("overwrite");
    await store.saveWatches(loaded);
    expect(files.writes).toEqual([`${ROOT}/watches.json.tmp`]);
    const written = JSON.parse(files.files.get(`${ROOT}/watches.json`)!);
    expect(written.schemaVersion).toBe(1);
    expect(files.files.get(`${ROOT}/watches.json`)).toContain('\n  "watches"');
  });

  it.each<[string, string, string]>([
    ["watches.json", "{", "Watchdog watches file is not valid JSON."],
    ["watches.json", '{"list": []}', "Watchdog watches file does not contain a watch list."],
    ["watches.json", '[{"id": "../../x", "input": {}}]', "Watchdog watches file has a watch that cannot be read (entry 1)"],
    ["ledger/w1.json", "nope", "Watchdog ledger file is not valid JSON."],
    ["ledger/w1.json", "[]", "Watchdog ledger file is not a ledger object."],
    ["runs/w1.json", "nope", "Watchdog run history file is not valid JSON."],
    ["runs/w1.json", "{}", "Watchdog run history file is not a run list."],
  ])("%s holding %s", async (name, text, message) => {
    const { files, store } = await fileStore();
    files.files.set(`${ROOT}/${name}`, text);
    const read = name === "watches.json" ? store.loadWatches() : name.startsWith("ledger") ? store.loadLedger("w1") : store.loadRuns("w1");
    await expect(read).rejects.toThrow(message);
  });

  it("a failed write leaves the previous file in place", async () => {
    const { files, store } = await fileStore();
    await store.saveLedger("w1", { "/a": { size: 1, mtimeMs: 1, lastStatus: "success", attempts: 0, updatedAt: "" } });
    files.failRenameOf = `${ROOT}/ledger/w1.json`;
    await expect(store.saveLedger("w1", {})).rejects.toThrow("disk full");
    expect(Object.keys(await store.loadLedger("w1"))).toEqual(["/a"]);
  });

  it.each([
    ["file store", async () => (await fileStore()).store],
    ["memory store", async () => wrapWatchdogStore(new MemoryWatchdogStore())],
  ])("%s: a repeated run id moves to the top and the 201st run drops the oldest", async (_name, make) => {
    const store = await make();
    for (let i = 0; i < 201; i += 1) await store.appendRun(run(`r${i}`));
    let runs = await store.loadRuns("w1");
    expect(runs).toHaveLength(200);
    expect(runs[0]?.id).toBe("r200");
    expect(runs.at(-1)?.id).toBe("r1");
    runs = await store.appendRun({ ...run("r5"), status: "failed" });
    expect(runs).toHaveLength(200);
    expect(runs.filter((r) => r.id === "r5")).toEqual([{ ...run("r5"), status: "failed" }]);
    expect(runs[0]?.id).toBe("r5");
  });

  it("after a deletion, a write already under way deletes the files again, and later writes do nothing", async () => {
    const files = new FakeFiles();
    const inner = new FileWatchdogStore(ROOT, files);
    await inner.open();
    const store = wrapWatchdogStore(inner);
    let open!: () => void;
    files.gate = new Promise((resolve) => (open = resolve));
    const saving = store.saveLedger("w1", {});
    const appending = store.appendRun(run("r1"));
    // The deletion reaches the inner store first: the wrapper's tombstone is set at once.
    const deleting = store.deleteLedger("w1");
    open();
    await Promise.all([saving, deleting]);
    expect(await appending).toEqual([]);
    expect(files.files.has(`${ROOT}/ledger/w1.json`)).toBe(false);
    expect(files.files.has(`${ROOT}/runs/w1.json`)).toBe(false);
    await store.saveLedger("w1", {});
    expect(files.files.has(`${ROOT}/ledger/w1.json`)).toBe(false);
  });
});

// The scan over a real tree made here, read through node's own calls.
const nodeFiles: ScanFiles = {
  async readDir(path) {
    return readdirSync(path, { withFileTypes: true }).map((entry): DirEntry => ({ name: entry.name, isDirectory: entry.isDirectory(), isFile: entry.isFile(), isSymlink: entry.isSymbolicLink() }));
  },
  async stat(path) {
    const info = statSync(path);
    return { isFile: info.isFile(), isDirectory: info.isDirectory(), isSymlink: false, size: info.size, mtime: info.mtimeMs, atime: null, birthtime: info.birthtimeMs || null, dev: info.dev, ino: info.ino, mode: info.mode, nlink: info.nlink, uid: 0, gid: 0, readonly: false } satisfies FileInfo;
  },
};

describe("the folder scan", () => {
  const base = mkdtempSync(join(tmpdir(), "watch-scan-"));
  afterAll(() => rmSync(base, { recursive: true, force: true }));
  const touch = (path: string) => {
    mkdirSync(join(path, ".."), { recursive: true });
    writeFileSync(path, "x");
  };
  const inbox = join(base, "in");
  touch(join(inbox, "a.wav"));
  touch(join(inbox, "Foo", "upper.wav"));
  touch(join(inbox, "foo", "lower.wav"));
  touch(join(inbox, "song.mp3.part"));
  touch(join(inbox, ".norvo-work", "hidden.wav"));
  touch(join(inbox, "node_modules", "junk.wav"));
  touch(join(inbox, "out", "made.mp3"));
  execFileSync("mkfifo", [join(inbox, "pipe.wav")]);
  symlinkSync(inbox, join(inbox, "Foo", "loop"));
  // "deep/1/.../39" lies 40 levels below the watched folder, "deep/1/.../40" 41.
  let deep = join(inbox, "deep");
  for (let i = 1; i <= 40; i += 1) {
    deep = join(deep, String(i));
    if (i >= 39) touch(join(deep, `level${i + 1}.wav`));
  }
  mkdirSync(deep, { recursive: true });

  const scanned = async (patch: (w: WatchRecord) => void = () => {}) => {
    const watch = newWatchRecord("audio");
    watch.input.folders = [inbox];
    watch.output.folder = join(inbox, "out");
    patch(watch);
    return (await scanWatchCandidates(watch, nodeFiles)).map((c) => c.path.slice(inbox.length + 1));
  };

  it("takes regular files once each, skipping junk, partial files, the output, FIFOs, loops and depth 41", async () => {
    const found = await scanned();
    expect(found.sort()).toEqual(["Foo/upper.wav", "a.wav", `deep/${Array.from({ length: 39 }, (_, i) => i + 1).join("/")}/level40.wav`, "foo/lower.wav"].sort());
  });

  it("reads junk folders when asked, and no subfolders when not recursive", async () => {
    expect(await scanned((w) => (w.input.skipJunkDirectories = false))).toContain("node_modules/junk.wav");
    expect(await scanned((w) => (w.input.recursive = false))).toEqual(["a.wav"]);
  });

  it("gives each candidate its size, time and identity", async () => {
    const watch = newWatchRecord("audio");
    watch.input.folders = [inbox];
    watch.input.recursive = false;
    const [a] = await scanWatchCandidates(watch, nodeFiles);
    const info = statSync(join(inbox, "a.wav"));
    expect(a).toMatchObject({ size: 1, mtimeMs: info.mtimeMs, identity: { dev: info.dev, ino: info.ino } });
  });
});
