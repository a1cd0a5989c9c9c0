import { describe, expect, it } from "vitest";
import { defaultVideoTarget } from "../model/targets";
import { planRow } from "../testing/fakeVideoProcess";
import {
  answerVideoRow,
  oneClickOutputFiles,
  renamedOutputFiles,
  reviewRowOfVideoPlanRow,
  targetsForPresets,
  videoRenameResolution,
  videoRetryRows,
  videoRunPayload,
  type VideoRunInput,
} from "./requests";

const mp4 = defaultVideoTarget("target-1", "mp4", "h264");

describe("renaming rows that write several files", () => {
  it.each([
    ["a single answer numbers by the file's place", undefined, ["/o/a-copy(1).mp4", "/o/a-copy(2).srt"]],
    ["a bulk answer on the third row starts after its place", 2, ["/o/a-copy(3).mp4", "/o/a-copy(4).srt"]],
  ])("%s", (_, bulkIndex, expected) => {
    expect(renamedOutputFiles(["/o/a.mp4", "/o/a.srt"], bulkIndex)).toEqual(expected);
  });

  it("gives the one-click run the Review's name first and numbers the rest after the row", () => {
    expect(oneClickOutputFiles(["/o/a.mp4", "/o/a.srt", "/o/a.vtt"], "/o/a-copy(4).mp4", 3)).toEqual(["/o/a-copy(4).mp4", "/o/a-copy(5).srt", "/o/a-copy(6).vtt"]);
  });

  it.each([
    ["rename", "existing-output", true],
    ["overwrite", "duplicate-in-batch", true],
    ["overwrite", "existing-output", false],
    ["skip", "duplicate-in-batch", false],
  ])("%s on %s renames: %s", (decision, kind, renames) => {
    expect(videoRenameResolution(decision, kind)).toBe(renames);
  });

  it("renames an overwrite of a file the batch writes twice, and overwrites an existing file", () => {
    const duplicate = planRow("r3", "/in/a.mkv", "target-1", ["/o/a.mp4", "/o/a.srt"], { conflictKind: "duplicate-in-batch", decision: "pending" });
    const answered = answerVideoRow(reviewRowOfVideoPlanRow(duplicate), duplicate, "overwrite", 2);
    expect(answered.review).toMatchObject({ decision: "rename", outputFile: "/o/a-copy(3).mp4" });
    expect(answered.planned?.outputFiles).toEqual(["/o/a-copy(3).mp4", "/o/a-copy(4).srt"]);

    const existing = planRow("r1", "/in/b.mkv", "target-1", ["/o/b.mp4"], { conflictKind: "existing-output", decision: "pending" });
    const overwritten = answerVideoRow(reviewRowOfVideoPlanRow(existing), existing, "overwrite");
    expect(overwritten.review).toMatchObject({ decision: "overwrite", outputFile: "/o/b.mp4" });
    expect(overwritten.planned).toMatchObject({ decision: "convert", mayReplace: true, outputFiles: ["/o/b.mp4"] });
  });

  it("reads a row that writes in place as the Review's in-place kind and names a missing output after the input", () => {
    const row = reviewRowOfVideoPlanRow({ ...planRow("r", "/in/a.mp4", "target-1", ["/in/a.mp4"], { conflictKind: "same-as-input" }), outputFiles: [] });
    expect(row).toMatchObject({ conflictKind: "same-type-in-place", outputFile: "/in/a.mp4.mp4", outputFormat: "MP4 (H264)" });
  });
});

describe("retrying failed videos", () => {
  const rows = [
    planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"]),
    planRow("r2", "/in/a.mkv", "target-2", ["/o/a.webm"]),
    planRow("r3", "/in/b.mkv", "target-1", ["/o/b.mp4"]),
    planRow("r4", "/in/b.mkv", "target-2", ["/o/b.webm"], { decision: "skip" }),
  ];

  it.each([
    ["matches input and target, so the input's finished target is not written again", [{ input: "/in/a.mkv", targetId: "target-2", status: "failed" }], ["r2"]],
    ["falls back to the input alone for an item without a target", [{ input: "/in/b.mkv", status: "failed" }], ["r3"]],
    ["never reruns a row the person skipped", [{ input: "/in/b.mkv", targetId: "target-2", status: "failed" }], []],
    ["takes items that never finished as well as failed ones", [{ input: "/in/a.mkv", targetId: "target-1", status: "skipped" }], ["r1"]],
    ["knows a compress run's target by the planned row's target and the input's container", [{ input: "/in/b.mkv", targetId: "target-1-same-mkv", status: "failed" }], ["r3"]],
    ["ignores completed items", [{ input: "/in/a.mkv", targetId: "target-1", status: "completed" }], []],
  ] as const)("%s", (_, items, ids) => {
    expect(videoRetryRows(items, rows).map((row) => row.id)).toEqual(ids);
  });
});

describe("the run payload", () => {
  const base: VideoRunInput = {
    operation: "convert",
    inputs: [{ container: "mp4" }, { container: "mkv" }, { container: "mp4" }],
    outputDir: "/o",
    targets: [mp4],
    preserveStructure: true,
    sourceRoots: [],
    settings: { maxConcurrentEncoders: null, ffmpegThreadsPerEncoder: 2 },
    dryRun: false,
    planId: "plan-1",
    plannedRows: [planRow("r1", "/in/a.mp4", "target-1", ["/o/a.mp4"])],
    plannedRowCount: 1,
  };

  it.each([
    [1, false],
    [499, false],
    [500, true],
    [0, true],
  ])("with %d planned rows goes by plan id: %s", (count, byPlanId) => {
    const payload = videoRunPayload({ ...base, plannedRowCount: count });
    const plan = payload.plan as Record<string, unknown>;
    expect(plan.usePreparedPlan === true).toBe(byPlanId);
    expect(payload.rows === undefined).toBe(byPlanId);
    if (byPlanId) expect(plan).toMatchObject({ inputs: [], planId: "plan-1" });
    expect(plan.ffmpegThreadsPerEncoder).toBe(2);
    expect("maxConcurrentEncoders" in plan).toBe(false);
  });

  it("sends one same-container target per input container for compress, and the person's targets for its dry run", () => {
    const run = videoRunPayload({ ...base, operation: "compress" }).plan as { targets: { id: string; outputContainer: string }[] };
    expect(run.targets.map((t) => [t.id, t.outputContainer])).toEqual([
      ["target-1-same-mp4", "mp4"],
      ["target-1-same-mkv", "mkv"],
    ]);
    const dry = videoRunPayload({ ...base, operation: "compress", dryRun: true }).plan as { targets: { id: string }[]; dryRun: boolean };
    expect(dry.targets.map((t) => t.id)).toEqual(["target-1"]);
    expect(dry.dryRun).toBe(true);
  });
});

describe("targets from the simple cards", () => {
  it("makes a target per chosen card, keeping the ones still chosen and dropping the rest", () => {
    const webm = { ...defaultVideoTarget("target-2", "webm", "vp9"), label: "edited" };
    const next = targetsForPresets([mp4, webm], "target-1", ["webm-vp9", "mp4-h265", "nonsense", "webm-vp9"], mp4);
    expect(next.map((t) => [t.id, t.label, t.outputContainer, t.videoCodec.codec])).toEqual([
      ["target-2", "WEBM (VP9)", "webm", "vp9"],
      ["target-1", "MP4 (H265)", "mp4", "hevc"],
    ]);
  });

  it("copies the kept target's settings into a new one", () => {
    const tuned = { ...mp4, videoCodec: { ...mp4.videoCodec, qualityValue: 40 } };
    const [, added] = targetsForPresets([tuned], "target-1", ["mp4-h264", "mov-prores"], mp4);
    expect(added).toMatchObject({ id: "target-2", outputContainer: "mov", videoCodec: { codec: "prores", qualityValue: 40 } });
  });
});

describe("Review rows of planned videos", () => {
  it.each([
    ["a row with nothing in its way", { decision: "convert", conflictKind: "none", mayReplace: false }, "overwrite", "none"],
    ["a skipped row", { decision: "skip", conflictKind: "existing-output", mayReplace: false }, "skip", "existing-output"],
    ["an existing file waiting for an answer", { decision: "pending", conflictKind: "existing-output", mayReplace: false }, "pending", "existing-output"],
    ["an existing file the module resolved as overwrite", { decision: "convert", conflictKind: "existing-output", mayReplace: true }, "overwrite", "existing-output"],
    ["a row writing over its own source", { decision: "pending", conflictKind: "same-as-input", mayReplace: false }, "pending", "same-type-in-place"],
  ] as const)("reads %s as %s, never the module's own word", (_, extra, decision, conflictKind) => {
    const row = reviewRowOfVideoPlanRow(planRow("r", "/in/a.mkv", "target-1", ["/o/a.mp4"], extra));
    expect(row).toMatchObject({ decision, conflictKind });
  });
});
