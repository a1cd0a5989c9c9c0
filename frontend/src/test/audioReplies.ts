import type { AudioEvents, AudioReplies, AudioResultRow, AudioRunResult } from "../features/sidecar";

// Answers and events as the audio module sends them, for tests that fake the
// module. Each is checked against the module's contract, so a test built on
// them cannot drift from what the real module writes.

const MUSIC = "/home/ana/Music";
const OUT = "/home/ana/Converted";

export function resultRow(overrides: Partial<AudioResultRow> = {}): AudioResultRow {
  return {
    id: "row-1",
    inputFile: `${MUSIC}/song.wav`,
    outputFile: `${OUT}/song.flac`,
    outputFormat: "flac",
    status: "completed",
    detail: "",
    quarantinedOutputFile: null,
    validation: {
      ok: true,
      checks: [
        { name: "file-size-positive", ok: true, detail: "1024 bytes" },
        { name: "decodable-header", ok: true, detail: "container header found" },
      ],
      outputSizeBytes: 1024,
    },
    ...overrides,
  };
}

export function runResult(overrides: Partial<AudioRunResult> = {}): AudioRunResult {
  const rows = overrides.rows ?? [resultRow()];
  return {
    jobId: "job-0123456789abcdef",
    resultId: "result-0011223344556677",
    attemptId: "attempt-1",
    summary: {
      totalCount: rows.length,
      completedCount: rows.filter((row) => row.status === "completed").length,
      failedCount: rows.filter((row) => row.status === "failed").length,
      skippedCount: rows.filter((row) => row.status === "skipped").length,
      jobStartTime: "2025-03-01T10:00:00.000Z",
    },
    rows,
    hasMore: false,
    cancelled: false,
    dryRun: false,
    interruptedReason: null,
    findings: [],
    successfulRowsOmitted: false,
    skippedRowsOmitted: false,
    ...overrides,
  };
}

/** One representative successful answer per command of the contract. */
export const SAMPLE_REPLIES: AudioReplies = {
  scan_files: { inputPath: MUSIC, files: [`${MUSIC}/a.flac`, `${MUSIC}/b/c.mp3`], count: 2 },
  prepare_batch: {
    planId: "plan-00aa11bb22cc33dd",
    rowCount: 2,
    readyRowCount: 2,
    pendingConflictCount: 1,
    rows: [
      {
        id: "row-1",
        inputFile: `${MUSIC}/a.flac`,
        outputFile: `${OUT}/a.mp3`,
        outputFormat: "mp3",
        decision: "pending",
        conflictKind: "existing-output",
        sourceFingerprint: "1024-1700000000.123",
      },
      { id: "row-2", inputFile: `${MUSIC}/gone.wav`, outputFile: `${OUT}/gone.mp3`, outputFormat: "mp3", decision: "convert", conflictKind: "none" },
    ],
    findings: [
      { severity: "warning", code: "source-missing", message: "gone.wav no longer exists.", rowId: "row-2" },
      { severity: "info", code: "lossy-to-lossy", message: "a.flac is already compressed.", rowId: "row-1" },
    ],
    diskSpaceWarning: null,
    toolchainPin: { ffmpegPath: "/usr/bin/ffmpeg", ffmpegVersion: "ffmpeg version 5.1.6" },
    droppedInputs: [{ kept: `${MUSIC}/a.flac`, dropped: [`${MUSIC}/a.mp3`] }],
  },
  get_prepared_batch: {
    planId: "plan-00aa11bb22cc33dd",
    rows: [{ id: "row-1", inputFile: `${MUSIC}/a.flac`, outputFile: `${OUT}/a.mp3`, outputFormat: "mp3", decision: "convert", conflictKind: "none" }],
    hasMore: false,
    total: 1,
    offset: 0,
  },
  apply_prepared_encoding_overrides: {
    planId: "plan-00aa11bb22cc33dd",
    rowId: "row-1",
    outputFormat: "mp3",
    matchingFormatCount: 2,
    affectedCount: 1,
    encoding: { rateControl: "cbr", useDirectValue: true, qualityLevel: 6, directValue: 192 },
  },
  probe_loop_tags: {
    results: [
      { inputFile: `${MUSIC}/loop.ogg`, sourceHasLoopTags: true },
      { inputFile: `${MUSIC}/gone.ogg`, sourceHasLoopTags: null, error: "The file could not be found." },
    ],
  },
  run_conversion: runResult(),
  retry_failed_job: runResult({ attemptId: "attempt-2" }),
  get_conversion_result_window: { resultId: "result-0011223344556677", rows: [resultRow({ id: "row-2" })], hasMore: false, total: 2 },
  cancel_conversion: { cancelled: true },
  pause_conversion: { paused: true },
  resume_conversion: { paused: false },
  restore_quarantined_output: {
    outputFile: `${OUT}/song.flac`,
    detail: "Restored the quarantined copy. It did not pass the final check, so play it once to make sure it sounds right.",
  },
  list_jobs: {
    jobs: [{ jobId: "job-0123456789abcdef", state: "interrupted", createdAt: 1_740_823_200_000, summary: { total: 10, completed: 4, failed: 1 } }],
  },
  delete_job: { deleted: true, jobId: "job-0123456789abcdef" },
  preview_conversion: {
    inputFile: `${MUSIC}/a.flac`,
    outputFile: "/tmp/norvo-audio-preview-AbC123/a.mp3",
    outputFormat: "mp3",
    failed: false,
    detail: "",
    sizeBytes: 48_000,
    durationSeconds: 3,
    bitrateKbps: 128,
    lossless: false,
    rateControl: "vbr",
    sourceBitrateKbps: 900,
    sourceSizeBytes: 337_000,
    audio: { mimeType: "audio/wav", base64: "UklGRiQAAABXQVZF" },
  },
  read_audio_preview: { mimeType: "audio/wav", base64: "UklGRiQAAABXQVZF" },
  list_soundfonts: {
    bundled: [{ id: "bundled:FluidR3_GM.sf2", name: "FluidR3_GM", path: "/usr/share/sounds/sf2/FluidR3_GM.sf2", sizeBytes: 148_000_000, source: "bundled" }],
    user: [],
    userSoundfontsDir: "/home/ana/.local/share/norvo-suite/soundfonts",
  },
  preflight: {
    platform: "linux",
    arch: "x64",
    binaries: [
      { name: "ffmpeg", required: true, present: true, path: "/usr/bin/ffmpeg", version: "ffmpeg version 5.1.6", error: null },
      { name: "fluidsynth", required: false, present: false, path: null, version: null, error: null },
    ],
  },
  get_batch_rip_status: { state: "idle", active: false, drives: [], queue: [], completed: [], unmatched: [] },
};

/** One representative payload per event of the contract. */
export const SAMPLE_EVENTS: AudioEvents = {
  "scan-files-progress": { inputPath: MUSIC, filesFound: 500, phase: "scanning", message: "Found 500 audio files" },
  "prepare-batch-progress": { phase: "planning-rows", completed: 250, total: 1000, currentInput: `${MUSIC}/a.flac` },
  "conversion-progress": { completed: 3, total: 10, phase: "encoding", currentFile: `${MUSIC}/a.flac`, attemptId: "attempt-1", sequence: 4 },
  "worker-stats": {
    activeWorkerCount: 1,
    taskWorkerCount: 2,
    workerCount: 2,
    filesPerSecond: 1.5,
    etaSeconds: 4.7,
    completed: 3,
    failed: 0,
    total: 10,
    paused: false,
    slots: [
      { slot: 0, pid: 4242, currentFile: `${MUSIC}/a.flac`, currentOutputFormat: "mp3" },
      { slot: 1, pid: null, currentFile: null },
    ],
    attemptId: "attempt-1",
    sequence: 7,
  },
};
