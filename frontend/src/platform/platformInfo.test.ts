import { describe, expect, it } from "vitest";
import { getIdentifier, getName, getVersion } from "./app";
import { appDataDir, basename, dataDir, join, resolveDirectory } from "./path";
import { appWindow } from "./window";
import { installFakeBridge } from "../test/fakeBridge";

describe("app, path and window clients", () => {
  it("read the build's name, version and identifier", async () => {
    installFakeBridge()
      .on("plugin:app|version", () => "1.0.0-beta.6")
      .on("plugin:app|name", () => "Norvo Suite")
      .on("plugin:app|identifier", () => "app.norvo.suite");
    expect([await getName(), await getVersion(), await getIdentifier()]).toEqual([
      "Norvo Suite",
      "1.0.0-beta.6",
      "app.norvo.suite",
    ]);
  });

  it("name base folders as the host knows them and send optional parts only when given", async () => {
    const fake = installFakeBridge()
      .on("plugin:path|resolve_directory", (args) => {
        const { directory, path } = args as { directory: string; path?: string };
        return `/base/${directory}${path ? `/${path}` : ""}`;
      })
      .on("plugin:path|join", (args) => (args as { paths: string[] }).paths.join("/"))
      .on("plugin:path|basename", () => "song");
    expect(await dataDir()).toBe("/base/data");
    expect(await appDataDir()).toBe("/base/appData");
    expect(await resolveDirectory("appLog", "audio/logs")).toBe("/base/appLog/audio/logs");
    expect(await join("/music", "album")).toBe("/music/album");
    await basename("/music/song.flac", ".flac");
    await basename("/music/song.flac");
    const wires = fake.calls.map((c) => JSON.parse(c.wire!));
    expect(wires[0]).toEqual({ directory: "data" });
    expect(wires.at(-2)).toEqual({ path: "/music/song.flac", ext: ".flac" });
    expect(wires.at(-1)).toEqual({ path: "/music/song.flac" });
  });

  it("names its own window in every window call and hears close requests until it stops listening", async () => {
    const fake = installFakeBridge()
      .on("plugin:window|minimize", () => null)
      .on("plugin:window|current_monitor", () => null);
    await appWindow.minimize();
    expect(await appWindow.currentMonitor()).toBeNull();
    expect(fake.calls.map((c) => JSON.parse(c.wire!))).toEqual([{ label: "main" }, { label: "main" }]);

    let closes = 0;
    const unlisten = await appWindow.onCloseRequested(() => closes++);
    fake.fire("window-close-requested", null);
    await unlisten();
    fake.fire("window-close-requested", null);
    expect(closes).toBe(1);
  });
});
