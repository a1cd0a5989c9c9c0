import { describe, expect, it } from "vitest";
import { settingsStore, SHELL_NAMESPACE } from "../../platform/settingsStore";
import { installFakeBridge } from "../../test/fakeBridge";
import { drainExplorerRequests, explorerRegistrationStatus, listenExplorerRequests, setExplorerRegistration, statPathEntries } from "./host";

describe("host calls for file-manager requests", () => {
  it("keeps only the drained requests that pass the page's own check, in order", async () => {
    const fake = installFakeBridge();
    fake.on("explorer_convert_drain_requests", () => [
      { version: 1, requestId: "a", action: "explorer-convert", module: "audio", output: { kind: "audio-format", id: "mp3" }, paths: ["/x.wav"] },
      { version: 1, requestId: "b", action: "explorer-convert", module: "audio", output: { kind: "audio-format", id: "mp5" }, paths: ["/x.wav"] },
      { version: 1, requestId: "c", action: "explorer-catalog-add-folder", module: "cleanup", output: { kind: "folder", id: "catalog-root" }, paths: ["/m"] },
      "not a request",
    ]);
    const drained = await drainExplorerRequests();
    expect(drained.map((request) => [request.requestId, request.receivedAt])).toEqual([
      ["a", "1970-01-01T00:00:00.000Z"],
      ["c", "1970-01-01T00:00:00.000Z"],
    ]);
    fake.on("explorer_convert_drain_requests", () => {
      throw "drain failed";
    });
    expect(await drainExplorerRequests()).toEqual([]);
  });

  it("falls back to an unavailable report, and stores the wishes before asking the host", async () => {
    installFakeBridge();
    expect(await explorerRegistrationStatus()).toMatchObject({ status: "unavailable", enabled: false, detail: "File Explorer Convert to is only available in the installed Windows app." });
    expect(await setExplorerRegistration({ convertEnabled: false, catalogEnabled: true })).toMatchObject({
      status: "unavailable",
      detail: "Could not change the File Explorer command from this session. Use the installer on Windows.",
    });
    expect(settingsStore().get(SHELL_NAMESPACE, "explorer-convert-enabled", null)).toBe(false);
    expect(settingsStore().get(SHELL_NAMESPACE, "explorer-catalog-enabled", null)).toBe(true);
  });

  it("hears the host's announcement until stopped", async () => {
    const fake = installFakeBridge();
    let heard = 0;
    const stop = await listenExplorerRequests(() => heard++);
    fake.fire("explorer-convert://requests", null);
    stop();
    await Promise.resolve();
    fake.fire("explorer-convert://requests", null);
    expect(heard).toBe(1);
  });

  it("tells files from folders by stat, and by the name where stat fails", async () => {
    const entries = await statPathEntries(["/music/v1.0", "/music/a.wav", "/gone/b.flac", "/gone/folder"], async (path) => {
      if (path.startsWith("/gone")) throw new Error("no such file");
      return { isDirectory: path === "/music/v1.0" };
    });
    expect(entries).toEqual([
      { path: "/music/v1.0", kind: "folder" },
      { path: "/music/a.wav", kind: "file" },
      { path: "/gone/b.flac", kind: "file" },
      { path: "/gone/folder", kind: "folder" },
    ]);
  });
});
