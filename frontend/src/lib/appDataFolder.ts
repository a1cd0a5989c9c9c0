import type { PlatformKind } from "../platform/platformKind";
import { releaseChannel } from "./releaseChannel";

/**
 * The suite's folder under the user's data directory: the data namespace,
 * lower-cased on Linux where the desktop convention is lower-case folders.
 */
export function appDataFolder(dataDir: string, kind: PlatformKind, namespace = releaseChannel.appDataNamespace): string {
  const separator = dataDir.includes("\\") ? "\\" : "/";
  const base = dataDir.replace(/[\\/]+$/, "");
  const name = kind === "linux" ? namespace.toLowerCase() : namespace;
  return `${base}${separator}${name}`;
}

/** The log folder of one module, beside the suite's other data. */
export function moduleLogFolder(dataDir: string, kind: PlatformKind, moduleId: string): string {
  const folder = appDataFolder(dataDir, kind);
  const separator = dataDir.includes("\\") ? "\\" : "/";
  return [folder, moduleId, "logs"].join(separator);
}
