import { invoke } from "./bridge";

// Typed client of the shell's path plugin: the well-known folders of the user.

/** The user's data directory (XDG_DATA_HOME on Linux). */
export function dataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "data" });
}
