import { LockedAudioSidecarHost } from "../audio/LockedAudioSidecarHost";
import { expandMockScanPaths } from "./mockMediaClient";
import { mockOutputFile } from "./mockPaths";

// The audio host of a developer's browser: the same methods and lock rules as
// the real host, answered with canned data in the shapes the audio module
// sends, after short delays so the screens' waiting states show.

export const MOCK_AUDIO_REPLY_MS = 30;
export const MOCK_AUDIO_FILE_MS = 50;
const PAUSE_POLL_MS = 80;
const PAGE_ROWS = 10_000;
const INLINE_ROW_LIMIT = 499;
const RESULT_ROW_LIMIT = 500;
const ALREADY_RUNNING = "An audio conversion is already running. Wait for it to finish or cancel it before starting another.";

const FORMAT_EXTENSIONS: Record<string, string> = {
  wav: "wav",
  flac: "flac",
  aiff: "aiff",
  mp3: "mp3",
  "m4a-aac": "m4a",
  "m4a-alac": "m4a",
  "ogg-vorbis": "ogg",
  "ogg-opus": "ogg",
  opus: "opus",
  wma: "wma",
  ac3: "ac3",
  mp2: "mp2",
};

// A short silent WAV (44-byte header, no samples): a preview that loads and plays nothing.
const SILENT_WAV = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQAAAAA=";

const MOCK_CD_TRACKS = ["Opening Theme", "Forest Path", "Night Market", "Harbour Lights", "Closing Credits"];

interface MockPlanRow {
  id: string;
  inputFile: string;
  outputFile: string;
  outputFormat: string;
  decision: string;
  conflictKind: string;
}

interface MockResultRow extends Pick<MockPlanRow, "id" | "inputFile" | "outputFile" | "outputFormat"> {
  status: "completed" | "skipped";
  detail: string;
  quarantinedOutputFile: null;
  validation: null;
}

interface MockAudioRun {
  paused: boolean;
  cancelled: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

function count(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0 ? value : fallback;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class MockAudioSidecarHost extends LockedAudioSidecarHost {
  private readonly plans = new Map<string, MockPlanRow[]>();
  private readonly results = new Map<string, MockResultRow[]>();
  private rowCounter = 0;
  private planCounter = 0;
  private runCounter = 0;
  private sequence = 0;
  private run: MockAudioRun | undefined;

  override async start(): Promise<void> {
    this.status = "running";
  }

  override async sendCommand<T = unknown>(command: string, payload?: unknown): Promise<T> {
    this.status = "running";
    const request = isRecord(payload) ? payload : {};
    if (command === "run_conversion" || command === "retry_failed_job") {
      if (this.run) throw new Error(ALREADY_RUNNING);
      return (await this.convert(request)) as T;
    }
    await wait(MOCK_AUDIO_REPLY_MS);
    return this.answer(command, request) as T;
  }

  override async shutdown(): Promise<void> {
    if (this.run) this.run.cancelled = true;
    this.status = "stopped";
  }

  private answer(command: string, request: Record<string, unknown>): unknown {
    switch (command) {
      case "prepare_batch":
        return this.prepare(request);
      case "get_prepared_batch":
        return this.page(request);
      case "get_conversion_result_window":
        return this.resultWindow(request);
      case "cancel_conversion":
        return { cancelled: this.control((run) => (run.cancelled = true)) };
      case "pause_conversion":
        return { paused: this.control((run) => (run.paused = true)) };
      case "resume_conversion":
        this.control((run) => (run.paused = false));
        return { paused: false };
      case "scan_files": {
        const inputPath = typeof request.inputPath === "string" ? request.inputPath : "/";
        const files = expandMockScanPaths([inputPath], [".wav"]);
        return { inputPath, files, count: files.length };
      }
      case "detect_cd_drives":
        return { drives: [{ id: "mock-cd-0", displayName: "Mock CD drive", mediaPresent: true, mediaType: "cd" }] };
      case "read_disc":
        return {
          toc: {
            mbDiscId: "mock-disc-id",
            tracks: MOCK_CD_TRACKS.map((title, index) => ({ number: index + 1, isDataTrack: false, cdText: { title, performer: "Mock Ensemble" } })),
          },
        };
      case "list_saved_presets":
        return {
          presets: [{ id: "mock-preset-1", name: "Podcast voice", outputFormat: "mp3", settings: { dedupeInputs: true }, updatedAt: "2026-01-01T00:00:00.000Z" }],
          storagePath: "/mock/presets/audio-presets.json",
        };
      case "list_soundfonts":
        return {
          bundled: [{ id: "mock-gm", name: "Mock General MIDI", path: "/mock/soundfonts/general-midi.sf2", sizeBytes: 31_000_000, source: "bundled" }],
          user: [],
          userSoundfontsDir: "/mock/soundfonts",
        };
      case "list_jobs":
        return { jobs: [{ jobId: "mock-job-0", state: "completed", createdAt: 1_767_225_600_000, summary: { total: 3, completed: 3, failed: 0 } }] };
      case "preview_conversion":
        return this.preview(request);
      case "read_audio_preview":
        return { mimeType: "audio/wav", base64: SILENT_WAV };
      case "preflight":
        return {
          platform: "linux",
          arch: "x86_64",
          binaries: ["ffmpeg", "ffprobe", "fluidsynth", "fpcalc"].map((name) => ({ name, required: name !== "fpcalc", present: true, path: `/usr/bin/${name}`, version: "mock", error: null })),
        };
      default:
        throw new Error(`Dev mock audio host has no canned answer for "${command}".`);
    }
  }

  private control(apply: (run: MockAudioRun) => void): boolean {
    if (!this.run) return false;
    apply(this.run);
    return true;
  }

  private prepare(request: Record<string, unknown>) {
    const folders = strings(request.inputFolders);
    const inputs = [...strings(request.inputFiles), ...expandMockScanPaths(folders, [".wav"])];
    const outputPath = typeof request.outputPath === "string" ? request.outputPath : "";
    const formats = strings(request.outputFormats).filter((format) => format in FORMAT_EXTENSIONS);
    const rows: MockPlanRow[] = [];
    for (const inputFile of inputs) {
      for (const outputFormat of formats.length > 0 ? formats : ["ogg-vorbis"]) {
        this.rowCounter += 1;
        rows.push({
          id: `mock-row-${this.rowCounter}`,
          inputFile,
          outputFile: mockOutputFile(outputPath, inputFile, FORMAT_EXTENSIONS[outputFormat]!),
          outputFormat,
          decision: "convert",
          conflictKind: "none",
        });
      }
    }
    this.planCounter += 1;
    const planId = `mock-plan-${this.planCounter}`;
    this.plans.set(planId, rows);
    const omit = request.omitRows === true || rows.length > INLINE_ROW_LIMIT;
    return {
      planId,
      rowCount: rows.length,
      readyRowCount: rows.length,
      pendingConflictCount: 0,
      rows: omit ? [] : rows,
      ...(omit ? { rowsOmitted: true } : {}),
      findings: [],
      diskSpaceWarning: null,
      toolchainPin: null,
      droppedInputs: [],
    };
  }

  private page(request: Record<string, unknown>) {
    const planId = typeof request.planId === "string" ? request.planId : [...this.plans.keys()].at(-1) ?? "mock-plan-0";
    const rows = this.plans.get(planId) ?? [];
    const offset = count(request.offset, 0);
    const limit = Math.min(PAGE_ROWS, Math.max(1, count(request.limit, PAGE_ROWS)));
    const slice = rows.slice(offset, offset + limit);
    return { planId, rows: slice, hasMore: offset + slice.length < rows.length, total: rows.length, offset };
  }

  private resultWindow(request: Record<string, unknown>) {
    const resultId = typeof request.resultId === "string" ? request.resultId : [...this.results.keys()].at(-1) ?? "mock-result-0";
    const rows = this.results.get(resultId) ?? [];
    const offset = count(request.offset, 0);
    const limit = Math.min(PAGE_ROWS, Math.max(1, count(request.limit, PAGE_ROWS)));
    const slice = rows.slice(offset, offset + limit);
    return { resultId, offset, rows: slice, hasMore: offset + slice.length < rows.length, total: rows.length };
  }

  private runRows(request: Record<string, unknown>): MockPlanRow[] {
    const items = Array.isArray(request.conversionItems) ? request.conversionItems.filter(isRecord) : [];
    if (items.length > 0 || request.usePreparedBatch !== true) {
      return items.map((item, index) => ({
        id: typeof item.id === "string" ? item.id : `mock-row-item-${index}`,
        inputFile: typeof item.inputFile === "string" ? item.inputFile : "",
        outputFile: typeof item.outputFile === "string" ? item.outputFile : "",
        outputFormat: typeof item.outputFormat === "string" && item.outputFormat in FORMAT_EXTENSIONS ? item.outputFormat : "ogg-vorbis",
        decision: typeof item.decision === "string" ? item.decision : "convert",
        conflictKind: "none",
      }));
    }
    const planId = typeof request.planId === "string" ? request.planId : [...this.plans.keys()].at(-1);
    return planId ? (this.plans.get(planId) ?? []) : [];
  }

  private async convert(request: Record<string, unknown>) {
    const run: MockAudioRun = { paused: false, cancelled: false };
    this.run = run;
    const attemptId = typeof request.attemptId === "string" && request.attemptId !== "" ? request.attemptId : "mock-attempt";
    const dryRun = request.dryRun === true;
    const startedAt = new Date().toISOString();
    const rows = this.runRows(request);
    const runnable = rows.filter((row) => row.decision !== "skip");
    const done = new Set<MockPlanRow>();
    try {
      this.emitProgress({ completed: 0, total: runnable.length, phase: "starting", attemptId });
      for (const row of runnable) {
        while (run.paused && !run.cancelled) await wait(PAUSE_POLL_MS);
        if (run.cancelled) break;
        await wait(MOCK_AUDIO_FILE_MS);
        done.add(row);
        this.emitProgress({ completed: done.size, total: runnable.length, phase: "encoding", currentFile: row.inputFile, attemptId });
        this.emitWorkerStats(row, done.size, runnable.length, run.paused, attemptId);
      }
    } finally {
      this.run = undefined;
    }
    this.runCounter += 1;
    const resultId = `mock-result-${this.runCounter}`;
    const resultRows: MockResultRow[] = rows.map((row) => ({
      id: row.id,
      inputFile: row.inputFile,
      outputFile: row.outputFile,
      outputFormat: row.outputFormat,
      status: done.has(row) ? "completed" : "skipped",
      detail: done.has(row) ? (dryRun ? "Dry run: nothing was written." : "Converted.") : "Not started.",
      quarantinedOutputFile: null,
      validation: null,
    }));
    this.results.set(resultId, resultRows);
    const completedCount = done.size;
    return {
      jobId: dryRun ? null : `mock-job-${this.runCounter}`,
      resultId,
      attemptId,
      summary: { totalCount: rows.length, completedCount, failedCount: 0, skippedCount: rows.length - completedCount, jobStartTime: startedAt },
      rows: resultRows.slice(0, RESULT_ROW_LIMIT),
      hasMore: resultRows.length > RESULT_ROW_LIMIT,
      cancelled: run.cancelled,
      dryRun,
      interruptedReason: run.cancelled ? "cancel" : null,
      findings: [],
      successfulRowsOmitted: false,
      skippedRowsOmitted: false,
    };
  }

  private emitProgress(progress: { completed: number; total: number; phase: string; currentFile?: string; attemptId: string }): void {
    this.sequence += 1;
    this.emitTo("progress", { ...progress, sequence: this.sequence });
  }

  private emitWorkerStats(row: MockPlanRow, completed: number, total: number, paused: boolean, attemptId: string): void {
    this.sequence += 1;
    const remaining = total - completed;
    this.emitTo("workerStats", {
      activeWorkerCount: remaining > 0 ? 1 : 0,
      taskWorkerCount: 1,
      workerCount: 1,
      filesPerSecond: 1000 / MOCK_AUDIO_FILE_MS,
      etaSeconds: (remaining * MOCK_AUDIO_FILE_MS) / 1000,
      completed,
      failed: 0,
      total,
      paused,
      slots: [{ slot: 0, pid: null, currentFile: remaining > 0 ? row.inputFile : null }],
      attemptId,
      sequence: this.sequence,
    });
  }

  private preview(request: Record<string, unknown>) {
    const inputFile = typeof request.inputFile === "string" ? request.inputFile : "/mock/input.wav";
    const outputFormat = typeof request.outputFormat === "string" && request.outputFormat in FORMAT_EXTENSIONS ? request.outputFormat : "ogg-vorbis";
    return {
      inputFile,
      outputFile: mockOutputFile("/mock/previews", inputFile, FORMAT_EXTENSIONS[outputFormat]!),
      outputFormat,
      failed: false,
      detail: "Mock preview.",
      sizeBytes: 48_000,
      durationSeconds: 3,
      bitrateKbps: 128,
      lossless: false,
      rateControl: "vbr",
      sourceSizeBytes: 512_000,
      audio: { mimeType: "audio/wav", base64: SILENT_WAV },
    };
  }
}
