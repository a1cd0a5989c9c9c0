import { describe, expect, it } from "vitest";
import { SettingsStore, SETTINGS_STORAGE_KEY } from "../platform/settingsStore";
import { memoryStore } from "../platform/storage";
import { readShellSetting, writeShellSetting, type ShellSettingKey } from "./shellSettings";

function storeWith(entries: Record<string, unknown>) {
  return new SettingsStore({ storage: memoryStore({ [SETTINGS_STORAGE_KEY]: JSON.stringify(entries) }), warn: () => {} });
}

describe("shell settings repair on load", () => {
  const cases: Array<[ShellSettingKey, unknown, unknown]> = [
    ["theme", "light", "light"],
    ["theme", "system", "system"],
    ["theme", "purple", "dark"],
    ["theme", 1, "dark"],
    ["colorTheme", "", "norvo-suite"],
    ["colorTheme", ["nord"], "norvo-suite"],
    ["locale", null, "system"],
    ["locale", "de", "de"],
    ["sidebarCollapsed", "yes", undefined],
    ["sidebarCollapsed", false, false],
    ["terms-accepted.v1", 1, false],
    ["terms-accepted.v1", true, true],
    ["analytics-enabled", "false", true],
    ["analytics-consent-resolved", {}, false],
    ["analytics-replay-enabled", false, false],
    ["explorer-convert-enabled", null, true],
    ["explorer-catalog-enabled", 0, true],
    ["picker-last-directories", "C:/x", {}],
    ["picker-last-directories", [1], {}],
    ["picker-last-directories", { audio: "/music", bad: 3 }, { audio: "/music" }],
  ];

  it.each(cases)("%s stored as %j reads as %j", (key, stored, expected) => {
    expect(readShellSetting(key, storeWith({ [`__shell:${key}`]: stored }))).toEqual(expected);
  });

  it("gives every default for a fresh store, and defaults that callers cannot mutate", () => {
    const store = storeWith({});
    expect(readShellSetting("theme", store)).toBe("dark");
    expect(readShellSetting("sidebarCollapsed", store)).toBeUndefined();
    readShellSetting("picker-last-directories", store).mutated = "x";
    expect(readShellSetting("picker-last-directories", store)).toEqual({});
  });

  it("writes under the shell namespace", () => {
    const store = storeWith({});
    writeShellSetting("locale", "fr", store);
    expect(store.get("__shell", "locale", null)).toBe("fr");
  });
});
