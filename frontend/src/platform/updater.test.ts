import { describe, expect, it } from "vitest";
import { check, type DownloadEvent } from "./updater";
import { installFakeBridge } from "../test/fakeBridge";

describe("updater client", () => {
  it("reports no update when the host finds none", async () => {
    installFakeBridge().on("plugin:updater|check", () => null);
    expect(await check()).toBeNull();
  });

  it("downloads and installs the checked update with progress events", async () => {
    const fake = installFakeBridge()
      .on("plugin:updater|check", () => ({
        rid: 3,
        version: "1.0.0-beta.10",
        currentVersion: "1.0.0-beta.6",
        date: null,
        body: "Notes",
        rawJson: {},
      }))
      .on("plugin:updater|download_and_install", (args) => {
        const id = Number(JSON.stringify(args).match(/__CHANNEL__:(\d+)/)![1]);
        fake.send(id, { event: "Started", data: { contentLength: 10 } });
        fake.send(id, { event: "Finished" });
        return null;
      });
    const update = await check();
    expect(update?.version).toBe("1.0.0-beta.10");
    const events: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(["Started", "Finished"]);
    expect(JSON.parse(fake.calls[1]!.wire!)).toMatchObject({ rid: 3 });
  });

  it("rejects with the host's message when the signature does not hold", async () => {
    installFakeBridge()
      .on("plugin:updater|check", () => ({ rid: 1, version: "2.0.0", currentVersion: "1.0.0", date: null, body: null, rawJson: {} }))
      .on("plugin:updater|install", () => {
        throw "the update's signature does not match the downloaded file";
      });
    await expect((await check())!.install()).rejects.toMatch(/signature/);
  });
});
