export type PlatformKind = "windows" | "macos" | "linux" | "other";

interface UserAgentSource {
  userAgent?: string;
  userAgentData?: { platform?: string };
}

/** The operating system as the user agent tells it, before any module process answers. */
export function detectPlatformKind(source: UserAgentSource | undefined = globalThis.navigator): PlatformKind {
  const hint = source?.userAgentData?.platform || source?.userAgent || "";
  const text = hint.toLowerCase();
  // "darwin" contains "win", so it has to be recognised before Windows is.
  if (text.includes("darwin")) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("mac") || text.includes("darwin")) return "macos";
  if (text.includes("linux") || text.includes("x11")) return "linux";
  return "other";
}

/** Maps a module process's `platform` answer to the platform kind. */
export function platformKindFromProcess(platform: unknown): PlatformKind {
  switch (platform) {
    case "win32":
      return "windows";
    case "darwin":
      return "macos";
    case "linux":
      return "linux";
    default:
      return "other";
  }
}
