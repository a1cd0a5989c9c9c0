import { isDesktopApp } from "../../../platform/bridge";
import * as fs from "../../../platform/fs";
import type { WatchCandidate } from "../model/types";

// What happens to a source file after it converted: moved to the done folder
// or deleted, each only after checking it is still the file that converted.

export interface WatchSourceActions {
  move?(path: string, doneFolder: string, candidate: WatchCandidate): Promise<void>;
  remove?(path: string, candidate: WatchCandidate): Promise<void>;
}

export interface SourceActionFiles {
  stat(path: string): Promise<fs.FileInfo>;
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<void>;
  /** Renames without ever replacing an existing target. */
  renameNoReplace(from: string, to: string): Promise<void>;
  remove(path: string): Promise<void>;
}

export const shellSourceActionFiles: SourceActionFiles = {
  stat: fs.stat,
  exists: fs.exists,
  mkdir: (path) => fs.mkdir(path, { recursive: true }),
  renameNoReplace: (from, to) => fs.rename(from, to, { noReplace: true }),
  remove: (path) => fs.remove(path),
};

/** "a.mp3" numbered n: "a (n).mp3"; a name without a dot, or whose only dot is first, gets it at the end. */
export function numberedName(name: string, n: number): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${name} (${n})`;
  return `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
}

function fileName(path: string): string {
  return path.replace(/[\\/]+$/, "").split(/[\\/]/).pop() ?? path;
}

function joined(folder: string, name: string): string {
  const separator = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return `${folder.replace(/[\\/]+$/, "")}${separator}${name}`;
}

const TAKEN = /already exists|EEXIST|File exists/i;
const MAX_NUMBER = 10_000;

export function createSourceActions(files: SourceActionFiles = shellSourceActionFiles): WatchSourceActions {
  async function verify(path: string, candidate: WatchCandidate): Promise<void> {
    if (!candidate.identity) throw new Error("Source identity is unavailable; source preserved.");
    const info = await files.stat(path);
    const birth = info.birthtime ?? null;
    if (birth === null && (!info.ino || !info.dev)) throw new Error("Source identity cannot be verified.");
    const same =
      info.isFile &&
      info.size === candidate.size &&
      (info.mtime ?? 0) === candidate.mtimeMs &&
      info.dev === candidate.identity.dev &&
      info.ino === candidate.identity.ino &&
      birth === candidate.identity.birthtimeMs;
    if (!same) throw new Error("Source changed after conversion; source preserved.");
  }

  return {
    async move(path, doneFolder, candidate) {
      await files.mkdir(doneFolder);
      const name = fileName(path);
      let n = 0;
      let target = joined(doneFolder, name);
      while (await files.exists(target)) target = joined(doneFolder, numberedName(name, ++n));
      await verify(path, candidate);
      // A file can take the chosen name between the check and the rename:
      // the rename never replaces it, and the next number is tried.
      for (;;) {
        try {
          await files.renameNoReplace(path, target);
          return;
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          if (!TAKEN.test(message) || n >= MAX_NUMBER) throw error;
          target = joined(doneFolder, numberedName(name, ++n));
        }
      }
    },
    async remove(path, candidate) {
      await verify(path, candidate);
      await files.remove(path);
    },
  };
}

/** The source actions of the desktop app; none elsewhere. */
export function openSourceActions(): WatchSourceActions {
  return isDesktopApp() ? createSourceActions() : {};
}
