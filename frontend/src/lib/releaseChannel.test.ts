import { describe, expect, it } from "vitest";
import { releaseChannel, STABLE_RELEASE, validateReleaseRecord } from "./releaseChannel";
import { appDataFolder, moduleLogFolder } from "./appDataFolder";

describe("validateReleaseRecord", () => {
  it.each([
    [{ channel: "stable", appDataNamespace: "Norvo-Suite" }, { channel: "stable", appDataNamespace: "Norvo-Suite" }],
    [{ channel: "dev", appDataNamespace: "Norvo-Suite-Dev" }, { channel: "dev", appDataNamespace: "Norvo-Suite-Dev" }],
    [{ channel: "staging", appDataNamespace: "Norvo-Suite-" }, STABLE_RELEASE],
    [{ channel: "staging", appDataNamespace: "Norvo-Suite-2" }, STABLE_RELEASE],
    [{ channel: "staging", appDataNamespace: "../Norvo-Suite" }, STABLE_RELEASE],
    [{ channel: "nightly", appDataNamespace: "Norvo-Suite-Dev" }, STABLE_RELEASE],
    [{}, STABLE_RELEASE],
  ])("%j gives %j", (input, expected) => {
    expect(validateReleaseRecord(input)).toEqual(expected);
  });

  it("takes the shipped build profile's values", () => {
    expect(releaseChannel).toEqual({ channel: "stable", appDataNamespace: "Norvo-Suite" });
  });
});

describe("appDataFolder", () => {
  it.each([
    ["/home/ada/.local/share/", "linux", "/home/ada/.local/share/norvo-suite"],
    ["/Users/ada/Library/Application Support", "macos", "/Users/ada/Library/Application Support/Norvo-Suite"],
    ["C:\\Users\\ada\\AppData\\Roaming\\\\", "windows", "C:\\Users\\ada\\AppData\\Roaming\\Norvo-Suite"],
  ] as const)("%s on %s gives %s", (dir, kind, expected) => {
    expect(appDataFolder(dir, kind)).toBe(expected);
  });

  it("puts module logs below it with the same separator", () => {
    expect(moduleLogFolder("/data", "linux", "audio")).toBe("/data/norvo-suite/audio/logs");
    expect(moduleLogFolder("C:\\d", "windows", "video")).toBe("C:\\d\\Norvo-Suite\\video\\logs");
  });
});
