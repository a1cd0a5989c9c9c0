import { describe, expect, it } from "vitest";
import { answerNextOpenDialog, answerNextSaveDialog, open, save } from "./dialog";
import { installFakeBridge } from "../test/fakeBridge";

describe("dialog client", () => {
  it("sends the picker options as they are and answers with the chosen paths", async () => {
    const fake = installFakeBridge().on("plugin:dialog|open", () => ["/music/a.flac", "/music/b.mp3"]);
    const paths = await open({
      title: "Select source files",
      multiple: true,
      filters: [{ name: "Audio", extensions: ["flac", "mp3"] }],
      defaultPath: "/music",
    });
    expect(paths).toEqual(["/music/a.flac", "/music/b.mp3"]);
    expect(JSON.parse(fake.calls[0]!.wire!)).toEqual({
      title: "Select source files",
      multiple: true,
      filters: [{ name: "Audio", extensions: ["flac", "mp3"] }],
      defaultPath: "/music",
    });
  });

  it("passes a cancelled picker through as null", async () => {
    installFakeBridge().on("plugin:dialog|open", () => null).on("plugin:dialog|save", () => null);
    expect(await open({ directory: true })).toBeNull();
    expect(await save({ defaultPath: "report.csv" })).toBeNull();
  });
});

describe("dialog answers for end-to-end tests", () => {
  it("are refused outside test builds, and the real chooser still opens", async () => {
    expect(() => answerNextOpenDialog(["/tmp"])).toThrow("Dialog answers exist only in test builds.");
    expect(() => answerNextSaveDialog("/tmp/a.json")).toThrow("Dialog answers exist only in test builds.");
    const fake = installFakeBridge().on("plugin:dialog|open", () => ["/chosen"]).on("plugin:dialog|save", () => "/saved.json");
    expect(await open({ directory: true, multiple: true })).toEqual(["/chosen"]);
    expect(await save({ defaultPath: "a.json" })).toBe("/saved.json");
    expect(fake.calls.filter((call) => call.cmd === "plugin:dialog|open")).toHaveLength(1);
    expect(fake.calls.filter((call) => call.cmd === "plugin:dialog|save")).toHaveLength(1);
  });
});
