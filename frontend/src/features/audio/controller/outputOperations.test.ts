import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ReviewRow } from "../../convert-wizard";
import { audioMethodAnswer } from "../../../test/audioContract";
import { runResult, SAMPLE_REPLIES } from "../../../test/audioReplies";
import { FlowStore } from "../../jobs";
import { DESKTOP_APP_REQUIRED_MESSAGE, ModuleLockQueue } from "../../sidecar";
import { DEFAULT_AUDIO_CONVERT_SETTINGS } from "../model/convertSettings";
import { AudioConvertController, type AudioConvertClient, type AudioOperation } from "./AudioConvertController";

type Handler = (payload: Record<string, unknown>) => unknown;

/** A module client whose commands answer from handlers a test sets, and which records every call. */
function fakeClient(handlers: Record<string, Handler>) {
  const calls: { command: string; payload: Record<string, unknown> }[] = [];
  const command =
    (name: string) =>
    async (payload?: unknown): Promise<never> => {
      const sent = (payload ?? {}) as Record<string, unknown>;
      calls.push({ command: name, payload: sent });
      const handler = handlers[name];
      if (!handler) throw new Error(`no fake answer for ${name}`);
      // Every answer is one the real module could give.
      return audioMethodAnswer(name, await handler(sent)) as never;
    };
  const names = [
    "scanFiles",
    "prepareBatch",
    "getPreparedBatch",
    "runConversion",
    "retryFailedJob",
    "getConversionResultWindow",
    "cancelConversion",
    "pauseConversion",
    "resumeConversion",
    "restoreQuarantinedOutput",
    "listJobs",
    "deleteJob",
    "listSoundfonts",
    "previewConversion",
    "probeLoopTags",
    "applyPreparedEncodingOverrides",
  ];
  const client = Object.fromEntries(names.map((name) => [name, command(name)])) as unknown as AudioConvertClient;
  Object.assign(client, { onScanFilesProgress: () => () => {}, onPrepareBatchProgress: () => () => {}, onPrepareBatchTransferProgress: () => () => {} });
  return { client, calls, sent: (name: string) => calls.filter((call) => call.command === name).map((call) => call.payload) };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const row = (id: string, inputFile: string, outputFormat: string, extra: Partial<ReviewRow> = {}): ReviewRow => ({
  id,
  inputFile,
  outputFile: `/out/${id}.${outputFormat}`,
  outputFormat,
  conflictKind: "none",
  decision: "convert",
  ...extra,
});

const LOW = { rateControl: "cbr" as const, useDirectValue: true, qualityLevel: 6, directValue: 96 };

let store: FlowStore;
let lockQueue: ModuleLockQueue;

beforeEach(() => {
  store = new FlowStore();
  lockQueue = new ModuleLockQueue();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});

function controllerWith(client: AudioConvertClient | null, operation: AudioOperation = "convert") {
  return new AudioConvertController({
    store,
    operation,
    lockQueue,
    getClient: () => client,
    getSettings: () => DEFAULT_AUDIO_CONVERT_SETTINGS,
    yieldToIdle: () => Promise.resolve(),
    makeAttemptId: () => "attempt-1",
    workerCount: () => 2,
  });
}

/** Plans a batch whose rows the fake module hands out under a plan id it keeps. */
function planHandlers(rows: ReviewRow[], planId = "plan-1"): Record<string, Handler> {
  return {
    prepareBatch: () => ({
      ...SAMPLE_REPLIES.prepare_batch,
      planId,
      rowCount: rows.length,
      readyRowCount: rows.length,
      pendingConflictCount: 0,
      rows: [],
      findings: [],
      droppedInputs: [],
    }),
    getPreparedBatch: (payload) => {
      const offset = Number(payload.offset);
      const page = rows.slice(offset, offset + Number(payload.limit));
      return { planId, rows: page, hasMore: offset + page.length < rows.length, total: rows.length, offset };
    },
    runConversion: () => runResult({ rows: [] }),
  };
}

const SOUNDFONTS = {
  user: [{ id: "user:piano.sf2", path: "/home/a/piano.sf2", name: "piano", sizeBytes: 900, source: "user" }],
  bundled: [{ id: "bundled:gm.sf2", path: "/usr/share/sounds/sf2/gm.sf2", name: "gm", sizeBytes: 2048, source: "bundled" }],
  userSoundfontsDir: "/home/a/.local/share/norvo-suite/soundfonts",
};

/** A sample answer of the module, with the output file it names. */
const sample = (outputFile: string) => ({ ...SAMPLE_REPLIES.preview_conversion, outputFile });

describe("MIDI operations", () => {
  it("list the bundled kits first and keep the chosen kit while it is listed", async () => {
    const fake = fakeClient({ listSoundfonts: () => SOUNDFONTS });
    const c = controllerWith(fake.client);
    await c.loadSoundfonts();
    expect(c.local.soundfonts.map((kit) => kit.id)).toEqual(["bundled:gm.sf2", "user:piano.sf2"]);
    expect(c.get("selectedSoundfontId")).toBe("bundled:gm.sf2");
    c.selectSoundfont("user:piano.sf2");
    await c.loadSoundfonts();
    expect(c.get("selectedSoundfontId")).toBe("user:piano.sf2");
    expect(fake.sent("listSoundfonts")).toEqual([{}, {}]);
  });

  it("fall back to the first kit when the chosen one is gone", async () => {
    store.set("selectedSoundfontId", "user:removed.sf2");
    const c = controllerWith(fakeClient({ listSoundfonts: () => SOUNDFONTS }).client);
    await c.loadSoundfonts();
    expect(c.get("selectedSoundfontId")).toBe("bundled:gm.sf2");
  });

  it("leave the list empty with the error's wording when listing fails", async () => {
    const failing = controllerWith(
      fakeClient({
        listSoundfonts: () => {
          throw new Error("Sidecar transport failed: pipe closed");
        },
      }).client,
    );
    await failing.loadSoundfonts();
    expect(failing.local.soundfonts).toEqual([]);
    expect(failing.local.soundfontError).toBe("Lost connection to the background helper. Try again.\n\nDetails: Sidecar transport failed: pipe closed");
  });

  it("keep the latest listing when an earlier one answers after it, whether with kits or a failure", async () => {
    for (const late of [() => ({ ...SOUNDFONTS, user: [] }), () => Promise.reject(new Error("Sidecar request timed out"))]) {
      // The first listing answers `late`, the second the current kits; each only when released.
      const answers: (() => void)[] = [];
      const listSoundfonts = () => {
        const answer = answers.length === 0 ? late : () => SOUNDFONTS;
        return new Promise<void>((release) => answers.push(release)).then(answer);
      };
      const c = controllerWith(fakeClient({ listSoundfonts }).client);
      const first = c.loadSoundfonts();
      const second = c.loadSoundfonts();
      await vi.waitFor(() => expect(answers).toHaveLength(2));
      answers[1]!();
      await second;
      answers[0]!();
      await first;
      expect(c.local.soundfonts.map((kit) => kit.id)).toEqual(["bundled:gm.sf2", "user:piano.sf2"]);
      expect(c.local.soundfontError).toBeNull();
    }
  });

  it("start the gain at 0.5, clamp it to 0..10 and ignore what is not a number", () => {
    const c = controllerWith(null);
    expect(c.midiGain()).toBe(0.5);
    c.setMidiGain(12);
    expect(c.midiGain()).toBe(10);
    c.setMidiGain("3");
    c.setMidiGain(Number.NaN);
    expect(c.midiGain()).toBe(10);
    c.setMidiGain(-2);
    expect(c.midiGain()).toBe(0);
  });

  it("send the kit and gain with the run and with each MIDI input, only while MIDI is a chosen family", async () => {
    const rows = [row("song", "/music/song.MID", "ogg-vorbis"), row("take", "/music/take.wav", "ogg-vorbis")];
    const fake = fakeClient({ ...planHandlers(rows), listSoundfonts: () => SOUNDFONTS });
    const c = controllerWith(fake.client);
    await c.loadSoundfonts();
    c.setMidiGain(1.5);
    c.setFlow({ searchFormats: ["wav", "midi"], outputPath: "/out" });
    await c.loadTestBatch();
    await c.startConversion();
    const run = fake.sent("runConversion")[0]!;
    expect((run.preparedBatchRunContext as Record<string, unknown>).midiSettings).toEqual({ soundfontPath: "/usr/share/sounds/sf2/gm.sf2", gain: 1.5 });
    const items = run.conversionItems as Record<string, unknown>[];
    expect(items.map((item) => item.midi ?? null)).toEqual([{ soundfontPath: "/usr/share/sounds/sf2/gm.sf2", gain: 1.5 }, null]);

    c.startOver(true);
    c.setFlow({ searchFormats: ["wav"] });
    expect(c.midiSettings()).toBeUndefined();
    await c.loadTestBatch();
    await c.startConversion();
    const second = fake.sent("runConversion")[1]!;
    expect(second.preparedBatchRunContext).not.toHaveProperty("midiSettings");
    expect((second.conversionItems as Record<string, unknown>[]).some((item) => "midi" in item)).toBe(false);
  });

  it("show the MIDI options for MIDI inputs and for unscanned folders while MIDI is chosen", () => {
    const c = controllerWith(null);
    expect(c.showsMidiOptions()).toBe(false);
    c.setFlow({ searchFormats: ["midi"], sourceEntries: [{ kind: "folder", path: "/music", displayName: "music" }] });
    expect(c.showsMidiOptions()).toBe(true);
    c.setFlow({ searchFormats: ["wav"], sourceEntries: [{ kind: "file", path: "/music/a.mid", displayName: "a.mid" }] });
    expect(c.showsMidiOptions()).toBe(true);
  });
});

describe("sample preview", () => {
  it("sends the item completed with the screen's settings under the wizard's preview lock", async () => {
    const answer = deferred<unknown>();
    const fake = fakeClient({ listSoundfonts: () => SOUNDFONTS, previewConversion: () => answer.promise });
    const c = controllerWith(fake.client);
    await c.loadSoundfonts();
    c.setFlow({
      searchFormats: ["midi"],
      outputEncodingByFormat: { mp3: LOW },
      outputChannelMode: "mono",
      loudnessNormalize: "album",
      loudnessTargetLufs: -16,
      trimSilence: "edges",
    });
    const pending = c.previewItem({ inputFile: "/music/song.mid", outputFile: "/out/song.mp3", outputFormat: "mp3", outputChannelMode: "stereo" });
    await vi.waitFor(() => expect(fake.sent("previewConversion")).toHaveLength(1));
    expect(lockQueue.holder("audio")).toMatchObject({ owner: "wizard", label: "Audio Preview" });
    expect(c.local.preview.isPreviewing).toBe(true);
    expect(fake.sent("previewConversion")[0]).toEqual({
      item: {
        inputFile: "/music/song.mid",
        outputFile: "/out/song.mp3",
        outputFormat: "mp3",
        outputQuality: 6,
        outputEncoding: LOW,
        outputChannelMode: "stereo",
        loudnessNormalize: "album",
        loudnessTargetLufs: -16,
        trimSilence: "edges",
        midi: { soundfontPath: "/usr/share/sounds/sf2/gm.sf2", gain: 0.5 },
      },
      includeAudio: true,
      audioDurationSeconds: 3,
    });
    answer.resolve(sample("/tmp/sample.mp3"));
    expect(await pending).toEqual(sample("/tmp/sample.mp3"));
    expect(c.local.preview).toEqual({ isPreviewing: false, result: sample("/tmp/sample.mp3"), error: null });
    expect(lockQueue.isHeld("audio")).toBe(false);
  });

  it("keeps only the newest answer, and a request superseded while waiting never reaches the module", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let next = 0;
    const fake = fakeClient({ previewConversion: () => answers[next++]!.promise });
    const c = controllerWith(fake.client);
    const release = await lockQueue.acquire("audio", "watchdog", "Watch run");
    const waiting = c.previewItem({ inputFile: "/a.wav", outputFormat: "opus" });
    const first = c.previewItem({ inputFile: "/b.wav", outputFormat: "opus" });
    release();
    expect(await waiting).toBeUndefined();
    await vi.waitFor(() => expect(fake.sent("previewConversion")).toHaveLength(1));
    expect((fake.sent("previewConversion")[0]!.item as Record<string, unknown>).inputFile).toBe("/b.wav");

    const second = c.previewItem({ inputFile: "/c.wav", outputFormat: "opus" });
    answers[0]!.resolve(sample("/tmp/b.opus"));
    expect(await first).toBeUndefined();
    expect(c.local.preview.result).toBeNull();
    await vi.waitFor(() => expect(fake.sent("previewConversion")).toHaveLength(2));
    answers[1]!.reject(new Error("FFmpeg could not encode the sample."));
    expect(await second).toBeUndefined();
    expect(c.local.preview).toMatchObject({ isPreviewing: false, result: null });
    expect(c.local.preview.error).toContain("FFmpeg could not encode the sample");
    expect(lockQueue.isHeld("audio")).toBe(false);
  });

  it("drops an outstanding answer once dismissed", async () => {
    const answer = deferred<unknown>();
    const c = controllerWith(fakeClient({ previewConversion: () => answer.promise }).client);
    const pending = c.previewItem({ inputFile: "/a.wav", outputFormat: "opus" });
    c.dismissPreview();
    answer.resolve(sample("/tmp/a.opus"));
    expect(await pending).toBeUndefined();
    expect(c.local.preview).toEqual({ isPreviewing: false, result: null, error: null });
  });

  it("says the desktop app is needed without a module", async () => {
    const c = controllerWith(null);
    expect(await c.previewItem({ inputFile: "/a.wav", outputFormat: "opus" })).toBeUndefined();
    expect(c.local.preview.error).toBe(DESKTOP_APP_REQUIRED_MESSAGE);
  });

  it("samples a compressed file in its own format", async () => {
    const fake = fakeClient({ previewConversion: () => sample("/tmp/a.flac") });
    const c = controllerWith(fake.client, "compress");
    await c.previewItem({ inputFile: "/music/a.flac", outputFormat: "ogg-vorbis" });
    expect((fake.sent("previewConversion")[0]!.item as Record<string, unknown>).outputFormat).toBe("flac");
  });
});

describe("per-file encodings without a module-held plan", () => {
  const ROWS = [
    row("a1", "/music/A/one.wav", "mp3"),
    row("a2", "/music/A/two.wav", "mp3"),
    row("a1-flac", "/music/A/one.wav", "flac"),
    row("b1", "/music/B/one.wav", "mp3"),
  ];

  async function reviewed() {
    const fake = fakeClient(planHandlers(ROWS));
    const c = controllerWith(fake.client);
    c.setFlow({ outputPath: "/out", excludedSourceFilePaths: ["/music/A/three.wav", "/music/C/four.wav"] });
    await c.loadTestBatch();
    // Any local edit of the rows ends the module-held plan; clearing (no) overrides is one.
    c.clearPreviewEncodingOverrides();
    expect(c.local.preparedPlanMode).toBe(false);
    return { c, fake };
  }

  const encodings = (c: AudioConvertController) => (c.get("reviewRows") as ReviewRow[]).map((candidate) => candidate.outputEncoding ?? null);

  it("answer scope questions and apply by scope from the loaded rows", async () => {
    const { c, fake } = await reviewed();
    expect(await c.queryPreparedEncodingScope("a1")).toEqual({
      answer: { planId: "plan-1", outputFormat: "mp3", matchingFormatCount: 3, affectedCount: 0, encoding: null },
      counts: { thisFile: 1, folder: 3, selected: 3, unselected: 2, all: 5 },
    });
    expect(await c.applyPreviewEncoding({ rowId: "a1", scope: "folder", encoding: LOW })).toMatchObject({ affectedCount: 2, matchingFormatCount: 3 });
    expect(encodings(c)).toEqual([LOW, LOW, null, null]);
    expect(await c.applyPreviewEncoding({ rowId: "a2", scope: "this-file", encoding: null })).toMatchObject({ affectedCount: 1 });
    expect(encodings(c)).toEqual([LOW, null, null, null]);
    expect(await c.applyPreviewEncoding({ rowId: "a1", scope: "unselected", encoding: LOW })).toMatchObject({ affectedCount: 0 });
    expect(c.rememberedEncodingOverrides()).toEqual({ "/music/A/three.wav::mp3": LOW, "/music/C/four.wav::mp3": LOW });
    expect(fake.sent("applyPreparedEncodingOverrides")).toEqual([]);
  });

  it("make scope all the format's setting too, and clearing it removes that setting", async () => {
    const { c } = await reviewed();
    c.setFlow({ outputEncodingByFormat: { flac: { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 8 } } });
    await c.applyPreviewEncoding({ rowId: "b1", scope: "all", encoding: LOW });
    expect(encodings(c)).toEqual([LOW, LOW, null, LOW]);
    expect(c.get("outputEncodingByFormat")).toEqual({ flac: { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 8 }, mp3: LOW });
    await c.applyPreviewEncoding({ rowId: "b1", scope: "all" });
    expect(encodings(c)).toEqual([null, null, null, null]);
    expect(c.get("outputEncodingByFormat")).toEqual({ flac: { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 8 } });
  });

  it("reach the run's items and the files that join a later plan", async () => {
    const { c, fake } = await reviewed();
    await c.applyPreviewEncoding({ rowId: "a1", scope: "this-file", encoding: LOW });
    await c.applyPreviewEncoding({ rowId: "a1", scope: "folder", encoding: { ...LOW, directValue: 320 } });
    await c.startConversion();
    const items = fake.sent("runConversion")[0]!.conversionItems as Record<string, unknown>[];
    expect(items.map((item) => (item.outputEncoding as { directValue: number }).directValue)).toEqual([320, 320, 5, 4]);
    expect(c.rememberedEncodingOverrides()).toEqual({ "/music/A/three.wav::mp3": { ...LOW, directValue: 320 } });
  });
});

describe("per-file encodings of a module-held plan", () => {
  const BIG = [row("r1", "/music/A/one.wav", "mp3", { outputEncoding: LOW }), row("r2", "/music/B/two.wav", "mp3")];

  it("ask the module without disturbing the row's own encoding, and fall back to the loaded rows when it fails", async () => {
    let fail = false;
    const fake = fakeClient({
      ...planHandlers(BIG, "plan-7"),
      applyPreparedEncodingOverrides: (payload) => {
        if (fail) throw new Error("That batch plan is no longer available. Prepare the batch again.");
        return { planId: "plan-7", rowId: payload.rowId, outputFormat: "mp3", matchingFormatCount: 640, affectedCount: 0, encoding: payload.encoding ?? null };
      },
    });
    const c = controllerWith(fake.client);
    c.setFlow({ outputPath: "/out", excludedSourceFilePaths: ["/music/A/three.wav"] });
    await c.loadTestBatch();
    const asked = await c.queryPreparedEncodingScope("r1");
    expect(fake.sent("applyPreparedEncodingOverrides")).toEqual([{ planId: "plan-7", rowId: "r1", scope: "row", encoding: LOW }]);
    expect(asked?.counts).toEqual({ thisFile: 1, folder: 2, selected: 640, unselected: 1, all: 641 });
    fail = true;
    expect((await c.queryPreparedEncodingScope("r2"))?.answer).toEqual({ planId: "plan-7", outputFormat: "mp3", matchingFormatCount: 2, affectedCount: 0, encoding: null });
  });

  it("apply through the module and patch nothing when it refuses", async () => {
    let fail = false;
    const fake = fakeClient({
      ...planHandlers(BIG, "plan-7"),
      applyPreparedEncodingOverrides: (payload) => {
        if (fail) throw new Error("That encoding scope is not known.");
        return { planId: "plan-7", rowId: payload.rowId, outputFormat: "mp3", matchingFormatCount: 640, affectedCount: 640, encoding: payload.encoding ?? null };
      },
    });
    const c = controllerWith(fake.client);
    c.setFlow({ outputPath: "/out" });
    await c.loadTestBatch();
    const hot = { ...LOW, directValue: 256 };
    expect(await c.applyPreviewEncoding({ rowId: "r2", scope: "this-file", encoding: hot })).toMatchObject({ affectedCount: 640 });
    expect(fake.sent("applyPreparedEncodingOverrides")).toEqual([{ planId: "plan-7", rowId: "r2", scope: "row", encoding: hot }]);
    expect((c.get("reviewRows") as ReviewRow[]).map((candidate) => candidate.outputEncoding)).toEqual([LOW, hot]);
    fail = true;
    expect(await c.applyPreviewEncoding({ rowId: "r1", scope: "all", encoding: hot })).toBeUndefined();
    expect((c.get("reviewRows") as ReviewRow[]).map((candidate) => candidate.outputEncoding)).toEqual([LOW, hot]);
    expect(c.get("outputEncodingByFormat")).toEqual({});
    await c.startConversion();
    const items = fake.sent("runConversion")[0]!.conversionItems as Record<string, unknown>[];
    expect(items.map((item) => item.outputEncoding)).toEqual([LOW, hot]);
  });

  it("send rows inline once remembered encodings reach rows the module's plan does not know", async () => {
    // 500 outputs would travel by plan id, and the module's plan lacks the remembered encoding.
    const planned = [...Array.from({ length: 499 }, (_, index) => row(`r${index}`, `/music/A/${index}.wav`, "mp3")), row("back", "/music/A/three.wav", "mp3")];
    const first = fakeClient({
      ...planHandlers(planned.slice(0, 499)),
      applyPreparedEncodingOverrides: (payload) => ({ planId: "plan-1", rowId: payload.rowId, outputFormat: "mp3", matchingFormatCount: 499, affectedCount: 0, encoding: null }),
    });
    const second = fakeClient(planHandlers(planned, "plan-8"));
    let client = first.client;
    const c = new AudioConvertController({
      store,
      lockQueue,
      getClient: () => client,
      getSettings: () => DEFAULT_AUDIO_CONVERT_SETTINGS,
      yieldToIdle: () => Promise.resolve(),
      makeAttemptId: () => "attempt-1",
    });
    c.setFlow({ outputPath: "/out", excludedSourceFilePaths: ["/music/A/three.wav"] });
    await c.loadTestBatch();
    await c.applyPreviewEncoding({ rowId: "r0", scope: "unselected", encoding: LOW });
    client = second.client;
    c.setFlow({ excludedSourceFilePaths: [] });
    await c.loadTestBatch();
    const loaded = c.get("reviewRows") as ReviewRow[];
    expect(loaded.filter((candidate) => candidate.outputEncoding).map((candidate) => candidate.id)).toEqual(["back"]);
    expect(c.local.preparedPlanMode).toBe(false);
    await c.startConversion();
    const run = second.sent("runConversion")[0]!;
    expect(run).not.toHaveProperty("usePreparedBatch");
    const items = run.conversionItems as Record<string, unknown>[];
    expect(items).toHaveLength(500);
    expect(items[499]!.outputEncoding).toEqual(LOW);
  });

  it("end the module-held plan when the overrides are cleared", async () => {
    const fake = fakeClient(planHandlers(BIG, "plan-7"));
    const c = controllerWith(fake.client);
    c.setFlow({ outputPath: "/out" });
    await c.loadTestBatch();
    expect(c.local.preparedPlanMode).toBe(true);
    c.clearPreviewEncodingOverrides("mp3");
    expect((c.get("reviewRows") as ReviewRow[]).map((candidate) => candidate.outputEncoding ?? null)).toEqual([null, null]);
    expect(c.local.preparedPlanMode).toBe(false);
  });
});

describe("loop-tag probe of a Review row", () => {
  const ROWS = [row("wav", "/games/Loop.ogg", "wav"), row("aac", "/games/loop.ogg", "m4a-aac"), row("vorbis", "/games/Loop.ogg", "ogg-vorbis")];

  it("asks once for the source and warns for each row that would lose the tags", async () => {
    const fake = fakeClient({ ...planHandlers(ROWS), probeLoopTags: () => ({ results: [{ inputFile: "/games/Loop.ogg", sourceHasLoopTags: true }] }) });
    const c = controllerWith(fake.client);
    c.setFlow({ outputPath: "/out" });
    await c.loadTestBatch();
    await c.probeLoopTagsForReviewRow("vorbis");
    expect(fake.sent("probeLoopTags")).toEqual([]);
    await c.probeLoopTagsForReviewRow("wav");
    expect(fake.sent("probeLoopTags")).toEqual([{ inputFiles: ["/games/Loop.ogg"] }]);
    expect((c.get("reviewRows") as ReviewRow[]).map((candidate) => candidate.sourceHasLoopTags)).toEqual([true, true, undefined]);
    expect((c.get("prepareFindings") as { code: string; rowId: string; message: string }[]).map((finding) => [finding.rowId, finding.message])).toEqual([
      ["wav", "WAV cannot store loop tags. Any LOOPSTART/LOOPLENGTH on the source will be lost."],
      ["aac", "M4A / AAC cannot store loop tags. Any LOOPSTART/LOOPLENGTH on the source will be lost."],
    ]);
    await c.probeLoopTagsForReviewRow("aac");
    expect(fake.sent("probeLoopTags")).toHaveLength(1);
  });

  it("ignores a failed probe", async () => {
    const fake = fakeClient({
      ...planHandlers(ROWS),
      probeLoopTags: () => {
        throw new Error("ffprobe was not found. Install FFmpeg and try again.");
      },
    });
    const c = controllerWith(fake.client);
    c.setFlow({ outputPath: "/out" });
    await c.loadTestBatch();
    await c.probeLoopTagsForReviewRow("wav");
    expect((c.get("reviewRows") as ReviewRow[]).every((candidate) => candidate.sourceHasLoopTags === undefined)).toBe(true);
    expect(c.get("prepareFindings")).toEqual([]);
  });
});
