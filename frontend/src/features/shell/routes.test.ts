import { describe, expect, it } from "vitest";
import { ModuleRegistry } from "../registry";
import { guardedTarget, initialPath, isKnownPath, isRouteActive, resolveRoute, type Availability } from "./routes";
// The modules as the app hands them to the registry at start.
import "../../app/composition";

const catalogOff: Availability = { isModuleAvailable: (id) => id !== "cleanup", watchdogEnabled: true };
const catalogOn: Availability = { isModuleAvailable: () => true, watchdogEnabled: false };

describe("shell routing", () => {
  it.each([
    ["/", "launcher", "Home", "3 tools installed"],
    ["/settings", "settings", "Settings", "Settings"],
    ["/jobs", "jobs", "Jobs", "Jobs"],
    ["/player", "player", "Media Player", "Media Player"],
    ["/watchdog", "watchdog", "Watchdog", "Watchdog"],
    ["/audio/rip-cd", "module", "Audio · Rip CD", "Norvo Audio · Rip CD"],
    ["/cleanup/discover", "notFound", "Not found", "Not found"],
    ["/nowhere", "notFound", "Not found", "Not found"],
  ])("%s with the catalog switched off shows %s", (path, kind, title, status) => {
    const resolved = resolveRoute(ModuleRegistry, path, catalogOff);
    expect([resolved.screen.kind, resolved.pageTitle, resolved.statusText]).toEqual([kind, title, status]);
  });

  it("opens a catalog route once the catalog is on, and hides the watch folders while they are off", () => {
    expect(resolveRoute(ModuleRegistry, "/cleanup/discover", catalogOn).pageTitle).toBe("Catalog · Discover");
    expect(resolveRoute(ModuleRegistry, "/watchdog", catalogOn).screen.kind).toBe("notFound");
    expect(resolveRoute(ModuleRegistry, "/", catalogOn).statusText).toBe("4 tools installed");
  });

  it("keeps known paths on reload, switched off or not, and sends unknown ones home", () => {
    expect(isKnownPath(ModuleRegistry, "/cleanup/discover")).toBe(true);
    expect(initialPath(ModuleRegistry, "/cleanup/discover")).toBe("/cleanup/discover");
    expect(initialPath(ModuleRegistry, "/index.html")).toBe("/");
    const withDefault = { ...ModuleRegistry, defaultModule: "video" as const };
    expect(initialPath(withDefault, "/nope")).toBe("/video/convert");
  });

  it("lands a guarded navigation to a switched-off destination on the home path", () => {
    expect(guardedTarget(ModuleRegistry, "/cleanup/library", catalogOff)).toBe("/");
    expect(guardedTarget(ModuleRegistry, "/watchdog", catalogOn)).toBe("/");
    expect(guardedTarget(ModuleRegistry, "/video/tools", catalogOff)).toBe("/video/tools");
    expect(guardedTarget(ModuleRegistry, "/settings", catalogOff)).toBe("/settings");
  });

  it("highlights a sidebar entry on its path and below its active prefixes", () => {
    const library = { path: "/cleanup/library", activePrefixes: ["/cleanup/library", "/cleanup/sources"] };
    expect(isRouteActive(library, "/cleanup/sources")).toBe(true);
    expect(isRouteActive(library, "/cleanup/sources/x")).toBe(true);
    expect(isRouteActive(library, "/cleanup/sourcesx")).toBe(false);
    expect(isRouteActive({ path: "/audio/convert" }, "/audio/compress")).toBe(false);
  });
});
