import { describe, expect, it } from "vitest";
import type { FileInfo } from "../../../platform/fs";
import type { WatchCandidate } from "../model/types";
import { createSourceActions, numberedName, type SourceActionFiles } from "./sourceActions";

function info(patch: Partial<FileInfo> = {}): FileInfo {
  return { isFile: true, isDirectory: false, isSymlink: false, size: 10, mtime: 500, atime: null, birthtime: null, dev: 7, ino: 42, mode: 0o100644, nlink: 1, uid: 0, gid: 0, readonly: false, ...patch };
}

const source: WatchCandidate = { path: "/in/a.mp3", size: 10, mtimeMs: 500, identity: { dev: 7, ino: 42, birthtimeMs: null } };

function fakeFiles(existing: string[], stat: FileInfo = info()) {
  const files = new Set(["/in/a.mp3", ...existing]);
  const renames: string[] = [];
  let appearOnRename: string | undefined;
  const api: SourceActionFiles = {
    stat: async () => stat,
    exists: async (path) => files.has(path),
    mkdir: async () => {},
    renameNoReplace: async (from, to) => {
      if (appearOnRename) {
        files.add(appearOnRename);
        appearOnRename = undefined;
      }
      if (files.has(to)) throw new Error(`cannot rename \`${from}\` to \`${to}\`: the target already exists`);
      files.delete(from);
      files.add(to);
      renames.push(to);
    },
    remove: async (path) => void files.delete(path),
  };
  return { api, files, renames, raceWith: (path: string) => (appearOnRename = path) };
}

describe("source actions", () => {
  it.each([
    ["a.mp3", 2, "a (2).mp3"],
    ["README", 1, "README (1)"],
    [".hidden", 1, ".hidden (1)"],
    ["x.tar.gz", 1, "x.tar (1).gz"],
  ])("%s numbered %i is %s", (name, n, expected) => {
    expect(numberedName(name, n)).toBe(expected);
  });

  it("moves beside earlier copies without replacing one", async () => {
    const fake = fakeFiles(["/done/a.mp3", "/done/a (1).mp3"]);
    await createSourceActions(fake.api).move!("/in/a.mp3", "/done", source);
    expect(fake.renames).toEqual(["/done/a (2).mp3"]);
    expect(fake.files.has("/in/a.mp3")).toBe(false);
  });

  it("a file that takes the chosen name just before the rename is kept, and the next number is used", async () => {
    const fake = fakeFiles([]);
    fake.raceWith("/done/a.mp3");
    await createSourceActions(fake.api).move!("/in/a.mp3", "/done", source);
    expect(fake.renames).toEqual(["/done/a (1).mp3"]);
    expect(fake.files.has("/done/a.mp3")).toBe(true);
  });

  it.each<[string, WatchCandidate, FileInfo, string]>([
    ["no identity was recorded", { path: source.path, size: source.size, mtimeMs: source.mtimeMs }, info(), "Source identity is unavailable; source preserved."],
    ["no birth time and no inode", source, info({ ino: 0 }), "Source identity cannot be verified."],
    ["a changed size", source, info({ size: 11 }), "Source changed after conversion; source preserved."],
    ["another file under the name", source, info({ ino: 43 }), "Source changed after conversion; source preserved."],
  ])("keeps the source when %s", async (_name, candidate, stat, message) => {
    const fake = fakeFiles([], stat);
    const actions = createSourceActions(fake.api);
    await expect(actions.remove!("/in/a.mp3", candidate)).rejects.toThrow(message);
    await expect(actions.move!("/in/a.mp3", "/done", candidate)).rejects.toThrow(message);
    expect(fake.files.has("/in/a.mp3")).toBe(true);
  });
});
