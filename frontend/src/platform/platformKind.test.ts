import { describe, expect, it } from "vitest";
import { detectPlatformKind, platformKindFromProcess } from "./platformKind";

describe("detectPlatformKind", () => {
  it.each([
    [{ userAgentData: { platform: "Windows" }, userAgent: "X11; Linux" }, "windows"],
    [{ userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" }, "macos"],
    [{ userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15" }, "linux"],
    [{ userAgent: "Mozilla/5.0 (X11; FreeBSD amd64)" }, "linux"],
    [{ userAgent: "Mozilla/5.0 (Darwin)" }, "macos"],
    [{ userAgent: "" }, "other"],
    [{}, "other"],
  ])("%j is %s", (source, kind) => {
    expect(detectPlatformKind(source)).toBe(kind);
  });

  it("maps a module process's platform answer", () => {
    expect(["win32", "darwin", "linux", "freebsd", 3].map(platformKindFromProcess)).toEqual([
      "windows",
      "macos",
      "linux",
      "other",
      "other",
    ]);
  });
});
