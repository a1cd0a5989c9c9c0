import { vi } from "vitest";
import { FlowStore } from "../../jobs";
import { ModuleLockQueue } from "../../sidecar";
import type { ReviewRow } from "../../convert-wizard";
import { DEFAULT_AUDIO_CONVERT_SETTINGS, type AudioConvertSettings } from "../model/convertSettings";
import { AudioConvertController, type AudioConvertClient, type AudioOperation, type SourceDialogs } from "./AudioConvertController";

// A controller on a real flow store and lock queue, with a module client
// whose every command is a mock the test can answer as it likes.

type Method = ReturnType<typeof vi.fn<(payload?: unknown) => Promise<unknown>>>;

export type FakeClient = { [K in keyof AudioConvertClient]-?: Method } & { previewConversion: Method };

export function fakeClient(): FakeClient {
  const answer = (value: unknown) => vi.fn<(payload?: unknown) => Promise<unknown>>(async () => value);
  const off = () => vi.fn<(payload?: unknown) => Promise<unknown>>(() => (() => {}) as unknown as Promise<unknown>);
  return {
    scanFiles: answer({ files: [] }),
    prepareBatch: answer({ planId: "plan-1", rowCount: 0, readyRowCount: 0, pendingConflictCount: 0, findings: [] }),
    getPreparedBatch: answer({ rows: [], hasMore: false }),
    runConversion: answer({ jobId: "job-1", resultId: "result-1", summary: { totalCount: 0, completedCount: 0, failedCount: 0, skippedCount: 0 }, rows: [] }),
    retryFailedJob: answer({}),
    retryFailedJobRaw: answer({}),
    getConversionResultWindow: answer({ rows: [], hasMore: false }),
    cancelConversion: answer({}),
    pauseConversion: answer({}),
    resumeConversion: answer({}),
    restoreQuarantinedOutput: answer({}),
    listJobs: answer({ jobs: [] }),
    deleteJob: answer({}),
    previewConversion: answer({}),
    onScanFilesProgress: off(),
    onPrepareBatchProgress: off(),
    onPrepareBatchTransferProgress: off(),
  };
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
  } = {},
): Harness {
  const store = new FlowStore();
  const client = fakeClient();
  const queue = new ModuleLockQueue();
  const h: Harness = { store, client, queue, settings: { ...DEFAULT_AUDIO_CONVERT_SETTINGS, ...options.settings }, controller: undefined as never };
  let attempt = 0;
  h.controller = new AudioConvertController({
    store,
    operation: options.operation ?? "convert",
    getClient: () => (options.noClient ? null : (client as unknown as AudioConvertClient)),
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
