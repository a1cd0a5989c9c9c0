import { invoke } from "./bridge";

// Typed client of the shell's path plugin: the folders the host resolves for
// this user and build, and path text functions as the host applies them to
// its own (POSIX) paths.

/** Base folders the host knows by name. */
export type BaseDirectory =
  | "data"
  | "localData"
  | "appData"
  | "appLocalData"
  | "appLog"
  | "appCache"
  | "cache"
  | "resource"
  | "executable"
  | "home"
  | "temp";

/**
 * The folder `directory`, or a path below it: `path` must stay inside the
 * folder (an absolute path or one climbing out with ".." is refused).
 */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", path === undefined ? { directory } : { directory, path });
}

/** The user's data folder ($XDG_DATA_HOME, usually ~/.local/share). */
export const dataDir = () => resolveDirectory("data");
/** The data folder of this application (the data folder and its identifier). */
export const appDataDir = () => resolveDirectory("appData");
export const appLogDir = () => resolveDirectory("appLog");
/** Where the build's resources are installed. */
export const resourceDir = () => resolveDirectory("resource");

export const join = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });
/** Resolves the parts in turn from the host's working directory. */
export const resolve = (...paths: string[]) => invoke<string>("plugin:path|resolve", { paths });
export const normalize = (path: string) => invoke<string>("plugin:path|normalize", { path });
export const isAbsolute = (path: string) => invoke<boolean>("plugin:path|is_absolute", { path });
/** Rejects for a root, which has no parent. */
export const dirname = (path: string) => invoke<string>("plugin:path|dirname", { path });
/** The last component; `ext` is removed when the name ends with it. */
export const basename = (path: string, ext?: string) =>
  invoke<string>("plugin:path|basename", ext === undefined ? { path } : { path, ext });
/** The extension without its dot; rejects for a name without one. */
export const extname = (path: string) => invoke<string>("plugin:path|extname", { path });
