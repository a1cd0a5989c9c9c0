import { describe, expect, it } from "vitest";
import { settingsStore } from "../../platform/settingsStore";
import {
  availableModules,
  isProductEnabled,
  isWatchdogEnabled,
  ModuleRegistry,
  moduleById,
  moduleByRoute,
  modulesForProfile,
  setProductEnabled,
  setWatchdogEnabled,
} from "./index";
// The modules as the app hands them to the registry at start.
import "../../app/composition";

describe("module registry", () => {
  it("holds the four modules in order with their executables and default routes", () => {
    expect(ModuleRegistry.modules.map((m) => [m.id, m.sidecar.binaryName, m.defaultRoute])).toEqual([
      ["audio", "norvo-audio-sidecar", "/audio/convert"],
      ["pictures", "norvo-picture-sidecar", "/pictures/convert"],
      ["video", "norvo-video-sidecar", "/video/convert"],
      ["cleanup", "norvo-organize-sidecar", "/cleanup/library"],
    ]);
    expect(ModuleRegistry.modules.every((m) => m.sidecar.protocolVersion === 1 && m.sidecar.bootArgs.join() === "--gui")).toBe(true);
    expect(ModuleRegistry.productName).toBe("Norvo Suite");
    expect(ModuleRegistry.defaultModule).toBeNull();
  });

  it.each([
    ["/cleanup/organize/review", "cleanup"],
    ["/audio/convert", "audio"],
    ["/video/tools/clip", "video"],
    ["/settings", undefined],
    ["/", undefined],
  ])("moduleByRoute(%s) is %s", (path, id) => {
    expect(moduleByRoute(path)?.id).toBe(id);
  });

  it("finds modules by id and keeps a profile's subset in registry order", () => {
    expect(moduleById("pictures")?.displayName).toBe("Norvo Picture");
    expect(moduleById("hello")).toBeUndefined();
    expect(modulesForProfile("video, audio,unknown").map((m) => m.id)).toEqual(["audio", "video"]);
  });

  it("loads the same screen for every route of a module", async () => {
    const audio = moduleById("audio")!;
    const screens = await Promise.all(audio.routes.map((r) => r.component()));
    expect(new Set(screens).size).toBe(1);
  });
});

describe("product switches", () => {
  it("shows audio, pictures and video in a fresh store and hides the catalog until switched on", () => {
    expect(availableModules().map((m) => m.id)).toEqual(["audio", "pictures", "video"]);
    setProductEnabled("cleanup", true);
    expect(availableModules().map((m) => m.id)).toEqual(["audio", "pictures", "video", "cleanup"]);
    expect(settingsStore().get("__shell", "product-enabled.cleanup", null)).toBe(true);
  });

  it("defaults the watch folders and unknown ids to on and ignores values that are not booleans", () => {
    expect(isWatchdogEnabled()).toBe(true);
    expect(isProductEnabled("hello")).toBe(true);
    setWatchdogEnabled(false);
    expect(isWatchdogEnabled()).toBe(false);
    settingsStore().set("__shell", "product-enabled.audio", "off");
    expect(isProductEnabled("audio")).toBe(true);
  });
});
