import { isDesktopApp } from "../../../platform/bridge";
import * as fs from "../../../platform/fs";
import { watchExtensions } from "./formats";
import { isWatchCandidatePath } from "./ledger";
import { isInsideFolder } from "./record";
import type { WatchCandidate, WatchRecord } from "./types";

// The folder scan of a watch: listings and file status only, never contents.

const MAX_DEPTH = 40;
const JUNK_FOLDERS = new Set(["node_modules", ".git", ".svn", "__macosx", "system volume information", "$recycle.bin", "thumbs.db"]);

/** The listing and status calls a scan makes (the shell's file-system plugin, or a fake in tests). */
export interface ScanFiles {
  readDir(path: string): Promise<fs.DirEntry[]>;
  stat(path: string): Promise<fs.FileInfo>;
}

export const shellScanFiles: ScanFiles = { readDir: fs.readDir, stat: fs.stat };

function joined(folder: string, name: string): string {
  const separator = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  const base = folder.replace(/[\\/]+$/, "");
  return `${base === "" ? "" : base}${separator}${name}`;
}

/**
 * The watch's candidate files in scan order. Only regular files (links
 * followed) are taken: a FIFO or a device would block the converter. Folders
 * are read once each, known by device and inode, so two folders whose names
 * differ only in case are both read and a link loop ends at once.
 */
export async function scanWatchCandidates(watch: WatchRecord, files: ScanFiles = shellScanFiles): Promise<WatchCandidate[]> {
  if (files === shellScanFiles && !isDesktopApp()) return [];
  const candidates: WatchCandidate[] = [];
  const readFolders = new Set<string>();
  const extensions = watchExtensions(watch);

  async function read(folder: string, depth: number, identity: string | undefined): Promise<void> {
    if (depth > MAX_DEPTH) return;
    let key = identity;
    if (key === undefined) {
      try {
        const info = await files.stat(folder);
        key = `${info.dev}:${info.ino}`;
      } catch {
        return;
      }
    }
    if (readFolders.has(key)) return;
    readFolders.add(key);
    let entries: fs.DirEntry[];
    try {
      entries = await files.readDir(folder);
    } catch {
      return;
    }
    const subfolders: [string, string][] = [];
    for (const entry of entries) {
      const path = joined(folder, entry.name);
      let info: fs.FileInfo;
      try {
        info = await files.stat(path);
      } catch {
        continue;
      }
      if (info.isDirectory) {
        if (!watch.input.recursive) continue;
        const name = entry.name.trim().toLowerCase();
        if (watch.input.skipJunkDirectories && JUNK_FOLDERS.has(name)) continue;
        if (name.startsWith(".norvo-")) continue;
        if (isInsideFolder(path, watch.output.folder)) continue;
        subfolders.push([path, `${info.dev}:${info.ino}`]);
      } else if (info.isFile && isWatchCandidatePath(watch, path, extensions)) {
        const candidate: WatchCandidate = {
          path,
          size: info.size,
          mtimeMs: info.mtime ?? 0,
          identity: { dev: info.dev, ino: info.ino, birthtimeMs: info.birthtime ?? null },
        };
        candidates.push(candidate);
      }
    }
    for (const [path, key] of subfolders) await read(path, depth + 1, key);
  }

  for (const folder of watch.input.folders) {
    if (folder.trim() === "") continue;
    await read(folder, 0, undefined);
  }
  return candidates;
}
