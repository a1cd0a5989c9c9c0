import { Channel, convertFileSrc, invoke } from "./bridge";

// Typed client of the shell's file-system plugin. Paths are absolute; the
// host refuses relative ones. Files are read and written whole; FIFOs and
// devices are refused rather than waited on.

/** `stat` of a path, following a symbolic link. Times are milliseconds since the epoch. */
export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  /** The path itself is a symbolic link (the other fields describe its target). */
  isSymlink: boolean;
  size: number;
  mtime: number | null;
  atime: number | null;
  /** Null where the file system keeps no birth time. */
  birthtime: number | null;
  dev: number;
  ino: number;
  mode: number;
  nlink: number;
  uid: number;
  gid: number;
  readonly: boolean;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface WatchEvent {
  type: "change";
  /** Paths that changed since the previous batch, sorted. */
  paths: string[];
}

export interface WatchOptions {
  recursive?: boolean;
  /** Quiet period before a batch of changes is reported. */
  delayMs?: number;
}

export type UnwatchFn = () => Promise<void>;

export const exists = (path: string) => invoke<boolean>("plugin:fs|exists", { path });

export const mkdir = (path: string, options: { recursive?: boolean } = {}) =>
  invoke<void>("plugin:fs|mkdir", { path, options });

export const readDir = (path: string) => invoke<DirEntry[]>("plugin:fs|read_dir", { path });

export async function readFile(path: string): Promise<Uint8Array> {
  return new Uint8Array(await invoke<ArrayBuffer>("plugin:fs|read_file", { path }));
}

export const readTextFile = (path: string) => invoke<string>("plugin:fs|read_text_file", { path });

export const remove = (path: string, options: { recursive?: boolean } = {}) =>
  invoke<void>("plugin:fs|remove", { path, options });

/**
 * Renames in one step, replacing `newPath` when it exists; with `noReplace`
 * it fails instead ("... the target already exists").
 */
export const rename = (oldPath: string, newPath: string, options: { noReplace?: boolean } = {}) =>
  options.noReplace
    ? invoke<void>("plugin:fs|rename", { oldPath, newPath, options: { noReplace: true } })
    : invoke<void>("plugin:fs|rename", { oldPath, newPath });

export const stat = (path: string) => invoke<FileInfo>("plugin:fs|stat", { path });

/** Writes (or appends) text; the data is on the disk when the promise resolves. */
export const writeTextFile = (path: string, contents: string, options: { append?: boolean; create?: boolean } = {}) =>
  invoke<void>("plugin:fs|write_text_file", { path, contents, options });

/** Watches files or folders; `onChange` receives batches of changed paths. */
export async function watch(
  paths: string | string[],
  onChange: (event: WatchEvent) => void,
  options: WatchOptions = {},
): Promise<UnwatchFn> {
  const channel = new Channel<WatchEvent>(onChange);
  const rid = await invoke<number>("plugin:fs|watch", {
    paths: Array.isArray(paths) ? paths : [paths],
    options: { recursive: options.recursive ?? false, delayMs: options.delayMs ?? 0 },
    onEvent: channel,
  });
  let stopped = false;
  return async () => {
    if (stopped) return;
    stopped = true;
    await invoke<void>("plugin:fs|unwatch", { rid });
  };
}

/**
 * The first `count` bytes of a file (fewer when it is shorter), read through a
 * ranged request on the asset scheme so no whole file is loaded.
 */
export async function readFirstBytes(
  path: string,
  count: number,
  fetchImpl: typeof fetch = fetch,
): Promise<Uint8Array> {
  if (count <= 0) return new Uint8Array();
  const response = await fetchImpl(convertFileSrc(path), { headers: { Range: `bytes=0-${count - 1}` } });
  if (response.status === 416) return new Uint8Array();
  if (!response.ok) throw new Error(`Could not read ${path} (status ${response.status})`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  return bytes.length > count ? bytes.slice(0, count) : bytes;
}
