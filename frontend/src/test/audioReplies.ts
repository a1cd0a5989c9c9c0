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
  get_conversion_result_window: { resultId: "result-0011223344556677", offset: 1, rows: [resultRow({ id: "row-2" })], hasMore: false, total: 2 },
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
  open_tag_session: { sessionId: "tags-00aa11bb22cc33dd", total: 2, visibleTotal: 2 },
  get_tag_window: {
    sessionId: "tags-00aa11bb22cc33dd",
    rows: [
      {
        index: 0,
        path: `${MUSIC}/a.flac`,
        status: "ready",
        row: { inputFile: `${MUSIC}/a.flac`, format: "flac", tags: { title: "Intro", artist: "Ana", year: "2020" }, warnings: [] },
      },
      { index: 1, path: `${MUSIC}/b.mp3`, status: "pending", row: { inputFile: `${MUSIC}/b.mp3`, format: "mp3", tags: {}, warnings: [] } },
    ],
    scanned: 1,
    total: 2,
    visibleTotal: 2,
  },
  sort_tag_session: { sessionId: "tags-00aa11bb22cc33dd", field: "title", direction: "asc", total: 2 },
  prepare_tag_changes: {
    previewId: "preview-00aa11bb22cc33dd",
    rows: [{ path: `${MUSIC}/a.flac`, diffs: { title: { from: "Intro", to: "INTRO" } }, warnings: [] }],
    offset: 0,
    hasMore: false,
    changedFileCount: 1,
    changedCellCount: 1,
    warningCount: 0,
    cancelled: false,
    selectedFileCount: 2,
    unchangedFileCount: 1,
    failedFileCount: 0,
  },
  get_tag_change_window: {
    previewId: "preview-00aa11bb22cc33dd",
    rows: [],
    offset: 50,
    hasMore: false,
    changedFileCount: 1,
    changedCellCount: 1,
    warningCount: 0,
  },
  close_tag_change_preview: { previewId: "preview-00aa11bb22cc33dd", closed: true },
  commit_tag_changes: {
    completedCount: 1,
    failedCount: 0,
    skippedCount: 0,
    totalCount: 1,
    cancelled: false,
    rows: [{ id: "row-1", status: "completed", inputFile: `${MUSIC}/a.flac`, detail: "Tags written." }],
  },
  cancel_metadata_write: { cancelled: false },
  list_history: {
    entries: [
      {
        id: "h-00aa11bb22cc33dd",
        ts: 1740823200000,
        file: `${MUSIC}/a.flac`,
        mode: "inPlace",
        prevTags: { title: "Intro" },
        newTags: { title: "INTRO" },
        backupFile: `${MUSIC}/a.flac.bak`,
      },
    ],
  },
  revert_history: { entryId: "h-00aa11bb22cc33dd", status: "reverted", detail: "Restored the previous tags." },
  export_tags: { count: 1, outputFile: `${OUT}/tags.csv` },
  import_tags: { rows: [{ inputFile: `${MUSIC}/a.flac`, tags: { title: "Intro" } }] },
  embed_art: { rows: [{ inputFile: `${MUSIC}/a.flac`, status: "completed", detail: "Cover art embedded." }] },
  extract_art: {
    rows: [{ inputFile: `${MUSIC}/a.flac`, status: "completed", keptExisting: true, outputFile: `${OUT}/a-copy(1).jpg` }],
  },
  rename_from_tags: {
    rows: [{ inputFile: `${MUSIC}/a.flac`, status: "completed", outputFile: `${MUSIC}/01 - Ana - Intro.flac`, detail: "Renamed." }],
    dryRun: false,
  },
  lookup_musicbrainz: {
    matches: [{ releaseId: "0f1e2d3c-release", title: "The Wall", artist: "Pink Floyd", year: "1979", trackCount: 26 }],
  },
  fingerprint_acoustid: {
    rows: [{ inputFile: `${MUSIC}/a.flac`, status: "matched", title: "Intro", artist: "Ana", detail: "Match score 93%." }],
  },
  get_batch_rip_status: { running: false, drives: [], unmatchedQueue: [], concurrency: 1 },
  list_saved_presets: {
    presets: [
      {
        id: "preset-00aa11bb22cc33dd",
        name: "Archive FLAC",
        outputFormat: "flac",
        settings: { defaultConflictPolicy: "rename", convertWorkerCpuPercent: 50, dedupeInputs: true },
        updatedAt: "2025-03-01T10:00:00.000Z",
      },
    ],
    storagePath: "/home/ana/.local/share/norvo-suite/audio/saved-presets.json",
  },
  save_preset: {
    preset: { id: "preset-00aa11bb22cc33ee", name: "Phone MP3", outputFormat: "mp3", settings: {}, updatedAt: "2025-03-02T10:00:00.000Z" },
  },
  delete_preset: { deleted: true, id: "preset-00aa11bb22cc33dd" },
  install_tool_from_downloads: {
    message: "Imported “Piano.sf2” into your soundfonts folder.",
    preflight: {
      platform: "linux",
      arch: "x64",
      binaries: [{ name: "ffmpeg", required: true, present: true, path: "/usr/bin/ffmpeg", version: "ffmpeg version 5.1.6", error: null }],
    },
  },
  download_and_install_soundfont: {
    message: "The FluidR3 GM soundfont is installed with the system (fluid-soundfont-gm) at /usr/share/sounds/sf2/FluidR3_GM.sf2. Nothing needs downloading.",
  },
  parse_library_export: {
    exportFilePath: `${MUSIC}/Library.xml`,
    musicFolder: "file:///Users/ana/Music/",
    trackCount: 1,
    playlistCount: 1,
    tracks: [
      {
        id: "101",
        name: "Intro",
        artist: "Ana",
        album: null,
        location: "file:///Users/ana/Music/a.flac",
        path: "/Users/ana/Music/a.flac",
        size: 1200,
        totalTimeMs: 2500,
        libraryOnly: { "Play Count": 3 },
      },
    ],
    playlists: [{ name: "Road trip", trackIds: ["101"] }],
  },
  match_library_tracks: {
    matches: [
      {
        trackId: "101",
        track: { name: "Intro", artist: "Ana" },
        confidence: "high",
        inputFile: `${MUSIC}/a.flac`,
        unresolvedReason: null,
        libraryOnlyFields: ["Play Count"],
      },
    ],
    matchedCount: 1,
    unmatchedCount: 0,
  },
  plan_library_migration: { plannedCount: 1, outputFormat: "mp3", lossSummary: { libraryOnlyCount: 1, fieldCounts: { "Play Count": 1 } } },
  export_migration_playlists: {
    playlists: [{ name: "Road trip", file: `${MUSIC}/out/Road trip.m3u8`, entryCount: 1, missingCount: 0 }],
    writtenCount: 1,
    libraryArtifactFile: `${MUSIC}/out/Library data.json`,
  },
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
  "tag-scan-progress": { sessionId: "tags-00aa11bb22cc33dd", scanned: 250, total: 1000 },
  "metadata-write-progress": { previewId: "preview-00aa11bb22cc33dd", completed: 3, total: 10 },
};
