import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SourceEntry } from "../../../lib/paths";
import { subscribeShellNotices, type ShellNotice } from "../../../lib/notices";
import { audioMethodAnswer } from "../../../test/audioContract";
import { runResult } from "../../../test/audioReplies";
import { memoryStore } from "../../../platform/storage";
import { FlowStore } from "../../jobs";
import { ModuleLockQueue, type ModuleLockEntry } from "../../sidecar";
import { DEFAULT_AUDIO_CONVERT_SETTINGS } from "../model/convertSettings";
import { MIGRATION_SESSION_KEY } from "../model/migrationHandoff";
import { AudioConvertController, type AudioConvertClient } from "./AudioConvertController";
import type { AudioExplorerJob, AudioExplorerRequest } from "./explorerJob";

type Method = Exclude<keyof AudioConvertClient, `on${string}`>;
type Handler = (payload: Record<string, unknown>) => unknown;

/** An audio client that answers from handlers, as the module could, and records every command it was sent. */
class FakeAudioClient {
  readonly calls: { method: Method; payload: Record<string, unknown> }[] = [];
  constructor(private readonly handlers: Partial<Record<Method, Handler>> = {}) {}

  private answer(method: Method) {
    return async <T,>(payload?: unknown): Promise<T> => {
      const body = (payload ?? {}) as Record<string, unknown>;
      this.calls.push({ method, payload: body });
      const handler = this.handlers[method];
      return (handler ? audioMethodAnswer(method, await handler(body)) : undefined) as T;
    };
  }

  payloads(method: Method): Record<string, unknown>[] {
    return this.calls.filter((call) => call.method === method).map((call) => call.payload);
  }

  scanFiles = this.answer("scanFiles");
  prepareBatch = this.answer("prepareBatch");
  getPreparedBatch = this.answer("getPreparedBatch");
  runConversion = this.answer("runConversion");
  retryFailedJob = this.answer("retryFailedJob");
  getConversionResultWindow = this.answer("getConversionResultWindow");
  cancelConversion = this.answer("cancelConversion");
  pauseConversion = this.answer("pauseConversion");
  resumeConversion = this.answer("resumeConversion");
  restoreQuarantinedOutput = this.answer("restoreQuarantinedOutput");
  listJobs = this.answer("listJobs");
  deleteJob = this.answer("deleteJob");
  onScanFilesProgress = () => () => {};
  onPrepareBatchProgress = () => () => {};
  onPrepareBatchTransferProgress = () => () => {};
}

const PLAN = {
  planId: "plan-1",
  rowCount: 3,
  readyRowCount: 3,
  pendingConflictCount: 0,
  rows: [],
  rowsOmitted: true,
  findings: [],
  diskSpaceWarning: null,
  toolchainPin: null,
  droppedInputs: [],
};
const RUN = runResult({
  rows: [],
  summary: { totalCount: 3, completedCount: 3, failedCount: 0, skippedCount: 0, jobStartTime: "2026-03-01T10:00:00.000Z" },
  successfulRowsOmitted: true,
  skippedRowsOmitted: true,
});
const EXPLORER_INPUT_FORMATS = ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma", "midi", "other"];
const EXPLORER_EXTENSIONS = [".aac", ".ape", ".wv", ".tta", ".amr", ".au", ".snd", ".caf", ".ac3", ".mp2", ".ra", ".rm", ".mpc", ".spx"];

const USER_SOURCES: SourceEntry[] = [
  { kind: "folder", path: "/home/me/Podcasts", displayName: "Podcasts" },
  { kind: "file", path: "/home/me/song.wav", displayName: "song.wav" },
];

const JOB: AudioExplorerJob = {
  output: { id: "mp3" },
  outputPath: "/music/Norvo Converted",
  preserveStructure: true,
  files: ["/music/a.flac"],
  folders: ["/music/live", "/music/broken"],
};
const REQUEST: AudioExplorerRequest = { requestId: "req-1", output: { label: "MP3" } };

let notices: ShellNotice[];
let stopNotices: () => void;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  notices = [];
  stopNotices = subscribeShellNotices((notice) => notices.push(notice));
});

afterEach(() => {
  stopNotices();
});

function setup(handlers: Partial<Record<Method, Handler>> = {}) {
  const store = new FlowStore();
  const lockQueue = new ModuleLockQueue();
  const session = memoryStore({ [MIGRATION_SESSION_KEY]: JSON.stringify({ model: {}, matches: [], outputFormat: "mp3" }) });
  const holders: (ModuleLockEntry | undefined)[] = [];
  const client = new FakeAudioClient({
    scanFiles: (payload) => {
      if (payload.inputPath === "/music/broken") throw new Error("Permission denied");
      return { inputPath: payload.inputPath, files: ["/music/live/one.wav", "/music/a.flac", "/music/live/two.mid"], count: 3 };
    },
    prepareBatch: () => {
      holders.push(lockQueue.holder("audio"));
      return PLAN;
    },
    runConversion: () => RUN,
    ...handlers,
  });
  const controller = new AudioConvertController({
    store,
    lockQueue,
    getClient: () => client as unknown as AudioConvertClient,
    getSettings: () => DEFAULT_AUDIO_CONVERT_SETTINGS,
    now: () => 5_000,
    yieldToIdle: async () => {},
    makeAttemptId: () => "attempt-1",
    workerCount: () => 4,
    sessionStorage: session,
  });
  return { store, lockQueue, client, controller, session, holders };
}

/** A user halfway through an advanced setup of their own. */
function userDraft(store: FlowStore) {
  store.setMany({
    step: "setup-output",
    sourceEntries: USER_SOURCES,
    outputPath: "/home/me/Converted",
    outputFormats: ["flac", "opus"],
    sourcePickerNote: "Selected: 1 file + 1 folder",
    outputPickerNote: "Output folder selected: Converted.",
    preserveStructure: false,
    loudnessNormalize: "streaming",
  });
}

describe("file-manager job in the audio wizard", () => {
  it("parks the user's setup, scans the job's folders and runs the job in one click under the explorer lock", async () => {
    const { store, lockQueue, client, controller, holders } = setup();
    userDraft(store);

    await controller.startExplorerJob(JOB, REQUEST);

    expect(store.get("parkedWizardDraft", null)).toEqual({
      sourceEntries: USER_SOURCES,
      outputPath: "/home/me/Converted",
      outputFormats: ["flac", "opus"],
      sourcePickerNote: "Selected: 1 file + 1 folder",
      outputPickerNote: "Output folder selected: Converted.",
      preserveStructure: false,
    });
    expect(notices.map(({ level, source, message }) => ({ level, source, message }))).toEqual([
      {
        level: "warning",
        source: "Convert",
        message: "Convert to MP3 started from the file manager. Your unfinished Convert setup was saved. Click Start over after this job to get it back.",
      },
    ]);

    expect(client.payloads("scanFiles")).toEqual([
      { inputPath: "/music/live", inputFormats: EXPLORER_INPUT_FORMATS, otherInputExtensions: EXPLORER_EXTENSIONS },
      { inputPath: "/music/broken", inputFormats: EXPLORER_INPUT_FORMATS, otherInputExtensions: EXPLORER_EXTENSIONS },
    ]);
    // The folder that could not be scanned goes to the planner as a folder; found files join the job's once.
    expect(client.payloads("prepareBatch")).toEqual([
      {
        inputFormats: EXPLORER_INPUT_FORMATS,
        otherInputExtensions: EXPLORER_EXTENSIONS,
        inputFiles: ["/music/a.flac", "/music/live/one.wav", "/music/live/two.mid"],
        inputFolders: ["/music/broken"],
        // Structure is kept below each chosen folder, not below the deepest folder the found files share.
        sourceRoots: ["/music/live", "/music/broken"],
        outputPath: "/music/Norvo Converted",
        outputFormats: ["mp3"],
        policy: { oggCodec: "opus", onConflict: "rename", onSelfConvert: "rename", dedupeInputs: true, preserveStructure: true },
        omitRows: true,
      },
    ]);
    expect(holders).toEqual([{ module: "audio", owner: "explorer", label: "Audio Convert" }]);

    const run = client.payloads("runConversion")[0]!;
    expect(run).toMatchObject({ conversionItems: [], usePreparedBatch: true, planId: "plan-1", preparedBatchConflictResolution: "rename-pending", outputFilePath: "/music/Norvo Converted" });
    expect(run.preparedBatchRunContext).not.toHaveProperty("loudnessNormalize");

    expect(store.get("step", "")).toBe("results");
    expect(store.get("runResult", null)).toEqual(RUN);
    expect(store.get("sourceEntries", [])).toEqual([
      { kind: "file", path: "/music/a.flac", displayName: "a.flac" },
      { kind: "file", path: "/music/live/one.wav", displayName: "one.wav" },
      { kind: "file", path: "/music/live/two.mid", displayName: "two.mid" },
    ]);
    expect(store.get("sourcePickerNote", "")).toBe("Convert to MP3 from the file manager.");
    expect(store.get("outputPickerNote", "")).toBe("Output folder: /music/Norvo Converted");
    expect(store.get("explorerConvertSession", null)).toEqual({ requestId: "req-1", label: "MP3" });
    expect(store.get("outputFormats", [])).toEqual(["mp3"]);
    expect(store.get("searchFormats", [])).toEqual(EXPLORER_INPUT_FORMATS.filter((family) => family !== "other"));
    expect(lockQueue.isHeld("audio")).toBe(false);
  });

  it("restores the parked setup on the first start over only, and forgets the job's session and the migration session", async () => {
    const { store, controller, session } = setup();
    userDraft(store);
    await controller.startExplorerJob(JOB, REQUEST);

    controller.startOver();
    expect(store.get("step", "")).toBe("setup-source");
    expect(store.get("sourceEntries", [])).toEqual(USER_SOURCES);
    expect(store.get("outputPath", "")).toBe("/home/me/Converted");
    expect(store.get("outputFormats", [])).toEqual(["flac", "opus"]);
    expect(store.get("sourcePickerNote", "")).toBe("Selected: 1 file + 1 folder");
    expect(store.get("outputPickerNote", "")).toBe("Output folder selected: Converted.");
    expect(store.get("preserveStructure", true)).toBe(false);
    expect(store.get("parkedWizardDraft", null)).toBeNull();
    expect(store.get("explorerConvertSession", null)).toBeNull();
    expect(store.get("runResult", undefined)).toBeNull();
    expect(store.get("lastRunSummary", null)).toEqual({ cancelled: false, summary: RUN.summary });
    expect(session.getItem(MIGRATION_SESSION_KEY)).toBeNull();

    controller.startOver();
    expect(store.get("sourceEntries", USER_SOURCES)).toEqual([]);
    expect(store.get("sourcePickerNote", "")).toBe("Choose files or folders to convert.");
  });

  it("keeps the first parked setup when a second job arrives after the first one failed to plan", async () => {
    let planFails = true;
    const { store, controller } = setup({
      prepareBatch: () => {
        if (planFails) throw new Error("Sidecar transport failed: broken pipe");
        return PLAN;
      },
    });
    userDraft(store);
    await controller.startExplorerJob(JOB, REQUEST);
    expect(store.get("runtimeError", null)).toContain("Lost connection to the background helper.");
    expect(store.get("step", "")).toBe("setup-output");

    planFails = false;
    await controller.startExplorerJob({ ...JOB, output: { id: "flac" }, folders: [] }, { requestId: "req-2", output: { label: "FLAC" } });
    expect(notices).toHaveLength(1);
    expect(store.get("explorerConvertSession", null)).toEqual({ requestId: "req-2", label: "FLAC" });

    controller.startOver();
    expect(store.get("sourceEntries", [])).toEqual(USER_SOURCES);
  });

  it("parks nothing when the wizard is empty or showing a finished run", async () => {
    for (const before of [{}, { step: "results", sourceEntries: USER_SOURCES }]) {
      const { store, controller } = setup();
      store.setMany(before);
      await controller.startExplorerJob(JOB, REQUEST);
      expect(store.get("parkedWizardDraft", null)).toBeNull();
      controller.startOver();
      expect(store.get("sourceEntries", USER_SOURCES)).toEqual([]);
    }
    expect(notices).toEqual([]);
  });

  it.each([
    ["a name the audio module does not make", "png"],
    ["a picture format with an audio-like name", "ogg-flac"],
    ["an empty id", ""],
  ])("refuses %s before touching the wizard", async (_case, id) => {
    const { store, client, controller } = setup();
    userDraft(store);
    await expect(controller.startExplorerJob({ ...JOB, output: { id } }, REQUEST)).rejects.toThrow("Explorer convert output is not a shipped audio type.");
    expect(client.calls).toEqual([]);
    expect(store.get("sourceEntries", [])).toEqual(USER_SOURCES);
    expect(store.get("parkedWizardDraft", null)).toBeNull();
    expect(notices).toEqual([]);
  });

  it.each([
    ["ALAC", "m4a-alac"],
    ["ogg", "ogg-opus"],
    ["M4A", "m4a-aac"],
  ])("plans output %s as %s", async (id, format) => {
    const { store, client, controller } = setup();
    await controller.startExplorerJob({ ...JOB, output: { id } }, REQUEST);
    expect(client.payloads("prepareBatch")[0]!.outputFormats).toEqual([format]);
    expect(store.get("outputFormats", [])).toEqual([format]);
  });

  it("ends on the results with the format named when the job finds no audio", async () => {
    const { store, client, controller, lockQueue } = setup({ prepareBatch: () => ({ ...PLAN, planId: "plan-0", rowCount: 0, readyRowCount: 0 }) });
    await controller.startExplorerJob(JOB, REQUEST);
    expect(store.get("step", "")).toBe("results");
    expect(store.get("runtimeError", null)).toBe("No supported audio files to convert to mp3.");
    expect(store.get("isPreparingBatch", true)).toBe(false);
    expect(client.payloads("runConversion")).toEqual([]);
    expect(lockQueue.isHeld("audio")).toBe(false);
  });

  it("runs a plan that would stop the one-click button at the Review", async () => {
    const attention = {
      ...PLAN,
      diskSpaceWarning: { estimatedBytes: 3e9, freeBytes: 2e9, outputPath: "/out", message: "Only 2 GB free." },
      findings: [{ severity: "blocker", code: "output-volume-readonly", message: "Cannot write." }],
    };
    const fromButton = setup({ prepareBatch: () => attention, getPreparedBatch: () => ({ planId: "plan-1", rows: [], hasMore: false, total: 0, offset: 0 }) });
    fromButton.store.setMany({ sourceEntries: [{ kind: "file", path: "/a.wav", displayName: "a.wav" }], outputPath: "/out" });
    await fromButton.controller.quickConvert();
    expect(fromButton.store.get("step", "")).toBe("review");
    expect(fromButton.client.payloads("runConversion")).toEqual([]);

    const fromExplorer = setup({ prepareBatch: () => attention });
    await fromExplorer.controller.startExplorerJob(JOB, REQUEST);
    expect(fromExplorer.store.get("step", "")).toBe("results");
    expect(fromExplorer.client.payloads("runConversion")).toHaveLength(1);
  });

  it("plans the job's own output even when the module was last shown on Compress", async () => {
    const { client, controller } = setup();
    controller.setOperation("compress");
    await controller.startExplorerJob(JOB, REQUEST);
    const request = client.payloads("prepareBatch")[0]!;
    expect(request.outputFormats).toEqual(["mp3"]);
    expect(request.policy).not.toHaveProperty("sameAsInput");
  });

  it.each([
    ["idle on the sources", {}, false, false],
    ["preparing", { isPreparingBatch: true }, false, true],
    ["starting", { isStartingRun: true }, false, true],
    ["cancelling", { isCancellingConversion: true }, false, true],
    ["on the progress step", { step: "progress" }, false, true],
    ["on the results", { step: "results" }, false, false],
    ["idle while another conversion holds the audio lock", {}, true, true],
  ])("counts as busy %s: %s", async (_case, flow, lockHeld, busy) => {
    const { store, lockQueue, controller } = setup();
    store.setMany(flow);
    if (lockHeld) await lockQueue.acquire("audio", "watchdog", "Watchdog Inbox");
    expect(controller.isExplorerBusy()).toBe(busy);
  });
});
