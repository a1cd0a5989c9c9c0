import { describe, expect, it } from "vitest";
import { newWatchRecord } from "../model/record";
import type { WatchRecord } from "../model/types";
import { pictureEncodingOf, withPictureEncoding } from "./planEdits";
import { footerHint, intervalFromMinutes, listSubtitle, startStopLabel, withConflict, conflictOf } from "./screenModel";

function ready(patch: (w: WatchRecord) => void = () => {}): WatchRecord {
  const w = newWatchRecord("audio");
  w.name = "Inbox";
  w.input.folders = ["/in"];
  w.output.folder = "/out";
  patch(w);
  return w;
}

describe("the Watchdog screen's wording", () => {
  it.each<[string, number]>([
    ["abc", 60_000],
    ["0", 60_000],
    ["-5", 60_000],
    ["15", 900_000],
    ["2.5", 150_000],
  ])("interval field %j stores %i ms", (text, ms) => {
    expect(intervalFromMinutes(text)).toBe(ms);
  });

  it.each<[string, (w: WatchRecord) => void, number | undefined, string]>([
    ["an enabled watch", (w) => (w.enabled = true), undefined, "Stop watching"],
    ["a watch that cannot start", (w) => (w.output.folder = ""), undefined, "Start watching"],
    ["new files only", () => {}, undefined, "Start watching 1 folder: only new files"],
    ["existing files, not counted", (w) => {
      w.existingFilesPolicy = "convert-existing";
      w.input.folders = ["/a", "/b", " "];
    }, undefined, "Start watching 2 folders: convert files already there once"],
    ["existing files, one counted", (w) => (w.existingFilesPolicy = "convert-existing"), 1, "Start watching 1 folder: convert 1 file already there"],
    ["existing files, many counted", (w) => (w.existingFilesPolicy = "convert-existing"), 12, "Start watching 1 folder: convert 12 files already there"],
  ])("start button for %s", (_name, patch, count, label) => {
    expect(startStopLabel(ready(patch), count)).toBe(label);
  });

  it("hints at the count, the first problem, or nothing", () => {
    expect(footerHint(ready((w) => (w.existingFilesPolicy = "convert-existing")), 1)).toBe("This will convert 1 matching file now (at most 2000 per run). Click Start watching again to continue.");
    expect(footerHint(ready(), undefined)).toBeUndefined();
    expect(footerHint(ready((w) => (w.name = "")), undefined)).toBe("Name a watch so you can find it later.");
    expect(listSubtitle(ready((w) => (w.triggers.intervalMs = 60_000)), true)).toBe("Audio · folder + interval · Not saved");
    expect(listSubtitle(ready((w) => (w.triggers.onNewFiles = false)), false)).toBe("Audio · no trigger");
  });

  it("sets every video target's conflict and reads the first", () => {
    const video = newWatchRecord("video");
    video.output.plan.targets = [{ id: "a", conflict: "overwrite" }, { id: "b", conflict: "rename" }];
    const changed = withConflict(video, "skip");
    expect((changed.output.plan.targets as { conflict: string }[]).map((t) => t.conflict)).toEqual(["skip", "skip"]);
    expect(conflictOf({ ...video, output: { ...video.output, plan: { targets: [] } } })).toBe("overwrite");
  });
});

describe("picture plan quality", () => {
  it("reads a format's own quality, else the plan's, and writes it per format", () => {
    const plan = newWatchRecord("pictures").output.plan;
    expect(pictureEncodingOf(plan, "avif")).toEqual({ preset: "high", qualityValue: 85, lossless: false });
    const edited = withPictureEncoding(plan, "avif", { preset: "custom", qualityValue: 50, lossless: false });
    expect(pictureEncodingOf(edited, "avif").qualityValue).toBe(50);
    expect(pictureEncodingOf(edited, "webp").qualityValue).toBe(85);
  });
});
