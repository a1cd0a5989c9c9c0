import { describe, expect, it } from "vitest";
import { memoryStore } from "../../../platform/storage";
import { SOURCE_HANDOFF_KEY } from "../../convert-wizard";
import { FlowStore } from "../../jobs";
import { DEFAULT_AUDIO_CONVERT_SETTINGS } from "../model/convertSettings";
import { MIGRATION_HANDOFF_KEY } from "../model/migrationHandoff";
import { AudioConvertController } from "./AudioConvertController";
import { presetOutputFormats, receiveScreenHandovers } from "./handovers";

function controllerWith(flow: Record<string, unknown>) {
  const store = new FlowStore();
  store.setMany(flow);
  const controller = new AudioConvertController({ store, getClient: () => null, getSettings: () => DEFAULT_AUDIO_CONVERT_SETTINGS });
  return { store, controller };
}

const paths = (store: FlowStore) => store.get<{ path: string }[]>("sourceEntries", []).map((entry) => entry.path);

describe("hand-overs read when the convert screen opens", () => {
  it("adds the library migration's files once, naming where they came from", () => {
    const { store, controller } = controllerWith({ step: "results", sourceEntries: [{ kind: "file", path: "/kept.wav", displayName: "kept.wav" }] });
    const session = memoryStore({ [MIGRATION_HANDOFF_KEY]: JSON.stringify(["/lib/a.mp3", 7, "", null, "/lib/b.m4a"]) });

    receiveScreenHandovers(controller, session);
    expect(paths(store)).toEqual(["/lib/b.m4a", "/lib/a.mp3", "/kept.wav"]);
    expect(store.get("step", "")).toBe("setup-source");
    expect(store.get("sourcePickerNote", "")).toBe("2 files loaded from library migration.");
    expect(session.dump()).toEqual({});

    receiveScreenHandovers(controller, session);
    expect(paths(store)).toHaveLength(3);
  });

  it("says file for a single migrated file, and ignores a hand-off that is not a list", () => {
    const single = controllerWith({});
    receiveScreenHandovers(single.controller, memoryStore({ [MIGRATION_HANDOFF_KEY]: JSON.stringify(["/lib/only.flac"]) }));
    expect(single.store.get("sourcePickerNote", "")).toBe("1 file loaded from library migration.");

    const broken = controllerWith({ step: "review" });
    const session = memoryStore({ [MIGRATION_HANDOFF_KEY]: "{\"paths\": [\"/a.mp3\"]}" });
    receiveScreenHandovers(broken.controller, session);
    expect(paths(broken.store)).toEqual([]);
    expect(broken.store.get("step", "")).toBe("review");
    expect(session.dump()).toEqual({});
  });

  it("replaces the sources with another screen's hand-off when it asks to", () => {
    const { store, controller } = controllerWith({ sourceEntries: [{ kind: "folder", path: "/old", displayName: "old" }], outputPath: "/out" });
    const session = memoryStore({ [SOURCE_HANDOFF_KEY]: JSON.stringify({ paths: ["/catalog/x.ogg", "/catalog/y.ogg"], replace: true }) });
    receiveScreenHandovers(controller, session);
    expect(paths(store)).toEqual(["/catalog/y.ogg", "/catalog/x.ogg"]);
    expect(store.get("sourcePickerNote", "")).toBe("2 files loaded for convert.");
  });

  it("keeps a running conversion on its progress step when files are handed over", () => {
    const { store, controller } = controllerWith({ step: "progress", isStartingRun: false });
    receiveScreenHandovers(controller, memoryStore({ [SOURCE_HANDOFF_KEY]: JSON.stringify({ paths: ["/catalog/x.ogg"], note: "From Catalog" }) }));
    expect(paths(store)).toEqual(["/catalog/x.ogg"]);
    expect(store.get("sourcePickerNote", "")).toBe("From Catalog");
    expect(store.get("step", "")).toBe("progress");
  });

  it.each([
    ["Output folder defaulted to match input: /music", ""],
    ["Using last output folder: /converted", ""],
    ["Output folder selected: Converted.", "Output folder selected: Converted."],
    ["Output folder: /music/Norvo Converted", "Output folder: /music/Norvo Converted"],
  ])("clears the output note %j only when it just reported a filled-in folder", (note, kept) => {
    const { store, controller } = controllerWith({ outputPickerNote: note });
    receiveScreenHandovers(controller, memoryStore());
    expect(store.get("outputPickerNote", "")).toBe(kept);
  });
});

describe("output formats of an applied named preset", () => {
  it.each([
    [{ outputFormats: ["MP3", "flac", "mp3", "png"] }, ["mp3", "flac"]],
    [{ outputFormat: "alac" }, ["m4a-alac"]],
    [{ outputFormats: ["ogg"], outputFormat: "wav" }, ["ogg-opus"]],
    [{ outputFormats: [] }, undefined],
    [{ outputFormat: 3 }, undefined],
    [null, undefined],
    ["mp3", undefined],
  ])("reads %j as %j", (detail, formats) => {
    expect(presetOutputFormats(detail)).toEqual(formats);
  });
});
