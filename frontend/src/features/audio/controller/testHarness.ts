import { expect, vi } from "vitest";
import { audioMethodAnswer } from "../../../test/audioContract";
import { runResult, SAMPLE_REPLIES } from "../../../test/audioReplies";
import type { AudioReply, AudioRunResult } from "../../sidecar";
import { FlowStore } from "../../jobs";
import { ModuleLockQueue } from "../../sidecar";
import type { ReviewRow } from "../../convert-wizard";
import { DEFAULT_AUDIO_CONVERT_SETTINGS, type AudioConvertSettings } from "../model/convertSettings";
import { AudioConvertController, type AudioConvertClient, type AudioOperation, type SourceDialogs } from "./AudioConvertController";

// A controller on a real flow store and lock queue, with a module client
// whose every command is a mock the test can answer as it likes, as long as
// the audio module could give that answer: the controller sees each answer
// only after it has been checked against the module's contract.

type Method = ReturnType<typeof vi.fn<(payload?: unknown) => Promise<unknown>>>;

export type FakeClient = { [K in keyof AudioConvertClient]-?: Method } & { previewConversion: Method };

export function fakeClient(): FakeClient {
  const answer = (value: unknown) => vi.fn<(payload?: unknown) => Promise<unknown>>(async () => value);
  const off = () => vi.fn<(payload?: unknown) => Promise<unknown>>(() => (() => {}) as unknown as Promise<unknown>);
  const emptyRun = runResult({
    rows: [],
    summary: { totalCount: 0, completedCount: 0, failedCount: 0, skippedCount: 0, jobStartTime: "2026-03-01T10:00:00.000Z" },
  });
  return {
    scanFiles: answer({ inputPath: "/music", files: [], count: 0 }),
    prepareBatch: answer({ ...SAMPLE_REPLIES.prepare_batch, planId: "plan-1", rowCount: 0, readyRowCount: 0, pendingConflictCount: 0, rows: [], findings: [], droppedInputs: [] }),
    getPreparedBatch: answer({ planId: "plan-1", rows: [], hasMore: false, total: 0, offset: 0 }),
    runConversion: answer(emptyRun),
    retryFailedJob: answer(emptyRun),
    retryFailedJobRaw: answer(emptyRun),
    getConversionResultWindow: answer({ resultId: emptyRun.resultId, offset: 0, rows: [], hasMore: false, total: 0 }),
    cancelConversion: answer({ cancelled: true }),
    pauseConversion: answer({ paused: true }),
    resumeConversion: answer({ paused: false }),
    restoreQuarantinedOutput: answer(SAMPLE_REPLIES.restore_quarantined_output),
    listJobs: answer({ jobs: [] }),
    deleteJob: answer({ deleted: true, jobId: "job-0123456789abcdef" }),
    previewConversion: answer(SAMPLE_REPLIES.preview_conversion),
    listSoundfonts: answer(SAMPLE_REPLIES.list_soundfonts),
    probeLoopTags: answer(SAMPLE_REPLIES.probe_loop_tags),
    applyPreparedEncodingOverrides: answer(SAMPLE_REPLIES.apply_prepared_encoding_overrides),
    onScanFilesProgress: off(),
    onPrepareBatchProgress: off(),
    onPrepareBatchTransferProgress: off(),
  };
}

const OFF_CONTRACT = new WeakSet<object>();

/** Marks an answer the real module never gives, for a test of how the screen copes with one. */
export function offContract<T extends object>(answer: T): T {
  OFF_CONTRACT.add(answer);
  return answer;
}

/** The fake as the controller sees it: each command's answer checked against the module's contract. */
function checked(client: FakeClient): AudioConvertClient {
  const wrapped: Record<string, unknown> = {};
  for (const [name, mock] of Object.entries(client)) {
    wrapped[name] = name.startsWith("on")
      ? mock
      : async (payload?: unknown) => {
          const answer = await (mock as Method)(payload);
          return answer !== null && typeof answer === "object" && OFF_CONTRACT.has(answer) ? answer : audioMethodAnswer(name, answer);
        };
  }
  return wrapped as unknown as AudioConvertClient;
}

/** A `scan_files` answer for the folder. */
export function scanned(inputPath: string, files: string[]): AudioReply<"scan_files"> {
  return { inputPath, files, count: files.length };
}

/** A `prepare_batch` answer of a plan kept by id, with no findings unless given. */
export function plan(fields: Partial<AudioReply<"prepare_batch">> = {}): AudioReply<"prepare_batch"> {
  return {
    planId: "plan-1",
    rowCount: 0,
    readyRowCount: 0,
    pendingConflictCount: 0,
    rows: [],
    rowsOmitted: true,
    findings: [],
    diskSpaceWarning: null,
    toolchainPin: null,
    droppedInputs: [],
    ...fields,
  };
}

/** A `get_prepared_batch` page of those rows. */
export function page(rows: ReviewRow[], hasMore: boolean, offset = 0): AudioReply<"get_prepared_batch"> {
  return { planId: "plan-1", rows: rows as AudioReply<"get_prepared_batch">["rows"], hasMore, total: offset + rows.length + (hasMore ? 1 : 0), offset };
}

/** A run answer whose summary counts start at 0 and take the given ones. */
export function ran(fields: Omit<Partial<AudioRunResult>, "summary"> & { summary?: Partial<AudioRunResult["summary"]> } = {}): AudioRunResult {
  const { summary, ...rest } = fields;
  const base = runResult({ rows: [], ...rest });
  return { ...base, summary: { totalCount: 0, completedCount: 0, failedCount: 0, skippedCount: 0, jobStartTime: base.summary.jobStartTime, ...summary } };
}

export interface Harness {
  controller: AudioConvertController;
  store: FlowStore;
  client: FakeClient;
  queue: ModuleLockQueue;
  settings: AudioConvertSettings;
}

export function harness(
  options: {
    operation?: AudioOperation;
    settings?: Partial<AudioConvertSettings>;
    noClient?: boolean;
    now?: () => number;
    dialogs?: Partial<SourceDialogs>;
    /** The flow to work on, such as one a reload brought back; a new one when not given. */
    store?: FlowStore;
  } = {},
): Harness {
  const store = options.store ?? new FlowStore();
  const client = fakeClient();
  const queue = new ModuleLockQueue();
  const h: Harness = { store, client, queue, settings: { ...DEFAULT_AUDIO_CONVERT_SETTINGS, ...options.settings }, controller: undefined as never };
  const checkedClient = checked(client);
  let attempt = 0;
  h.controller = new AudioConvertController({
    store,
    operation: options.operation ?? "convert",
    getClient: () => (options.noClient ? null : checkedClient),
    getSettings: () => h.settings,
    setSettings: (patch) => {
      h.settings = { ...h.settings, ...patch };
    },
    dialogs: options.dialogs ?? {},
    lockQueue: queue,
    now: options.now ?? (() => 1_000),
    yieldToIdle: async () => {},
    makeAttemptId: () => `attempt-${++attempt}`,
    workerCount: () => 4,
  });
  return h;
}

export function reviewRow(index: number, extra: Partial<ReviewRow> = {}): ReviewRow {
  return {
    id: `r${index}`,
    inputFile: `/music/${index}.wav`,
    outputFile: `/out/${index}.ogg`,
    outputFormat: "ogg-vorbis",
    decision: "convert",
    conflictKind: "none",
    ...extra,
  };
}

/** A promise the test settles by hand. */
/**
 * For a test of a failure the controller reports in its log: keeps the log
 * line out of the test output and returns the check that it was written,
 * under `tag` with the error's message and stack.
 */
export function captureTaggedErrors(): (tag: string, message: string) => void {
  const log = vi.spyOn(console, "error").mockImplementation(() => {});
  return (tag, message) => expect(log).toHaveBeenCalledWith(`[norvo-suite:${tag}]`, message, expect.any(String));
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}
