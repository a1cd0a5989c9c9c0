import type { FlowId } from "../../jobs";

// The "running" preset as a cycle of steps: Audio Convert goes from its
// sources through the output folder, the Review and the run to its results,
// rests there, and starts again; Pictures and the catalog keep working.

const AUDIO_FOLDER = "/home/dev/Music/Session Tapes";
const AUDIO_OUTPUT = "/home/dev/Music/Converted";
export const RUNNING_AUDIO_FILES = Array.from({ length: 12 }, (_, index) => `${AUDIO_FOLDER}/take-${String(index + 1).padStart(2, "0")}.flac`);
const PICTURE_TOTAL = 180;
const CATALOG_FILES = 48_000;

const SOURCE_TICKS = 3;
const OUTPUT_TICKS = 2;
const REVIEW_TICKS = 2;
const RESULT_TICKS = 12;
const PROGRESS_START = SOURCE_TICKS + OUTPUT_TICKS + REVIEW_TICKS;
const RESULTS_START = PROGRESS_START + RUNNING_AUDIO_FILES.length + 1;
export const RUNNING_CYCLE_TICKS = RESULTS_START + RESULT_TICKS;
const TICK_MS = 280;

export type RunningStep = "setup-source" | "setup-output" | "review" | "progress" | "results";

/** Which wizard step Audio Convert shows at a step of the cycle. */
export function runningAudioStep(tick: number): RunningStep {
  const at = ((tick % RUNNING_CYCLE_TICKS) + RUNNING_CYCLE_TICKS) % RUNNING_CYCLE_TICKS;
  if (at < SOURCE_TICKS) return "setup-source";
  if (at < SOURCE_TICKS + OUTPUT_TICKS) return "setup-output";
  if (at < PROGRESS_START) return "review";
  if (at < RESULTS_START) return "progress";
  return "results";
}

function outputOf(input: string): string {
  const name = input.slice(input.lastIndexOf("/") + 1).replace(/\.[^.]+$/, "");
  return `${AUDIO_OUTPUT}/${name}.mp3`;
}

const reviewRows = RUNNING_AUDIO_FILES.map((inputFile, index) => ({
  id: `mock-row-${index + 1}`,
  inputFile,
  outputFile: outputOf(inputFile),
  outputFormat: "mp3",
  conflictKind: "none",
  decision: "convert",
}));

const sourceEntries = RUNNING_AUDIO_FILES.map((path, index) => ({
  kind: "file",
  path,
  displayName: path.slice(path.lastIndexOf("/") + 1),
  sizeLabel: `${(18.4 + index * 1.3).toFixed(1)} MB`,
}));

/** The whole Audio Convert state at a step of the cycle: every key written each time, so no step leaves another's values behind. */
export function audioRunningStates(tick: number, now = Date.now()): Record<string, unknown> {
  const at = ((tick % RUNNING_CYCLE_TICKS) + RUNNING_CYCLE_TICKS) % RUNNING_CYCLE_TICKS;
  const step = runningAudioStep(at);
  const total = RUNNING_AUDIO_FILES.length;
  const completed = step === "progress" ? at - PROGRESS_START : step === "results" ? total : 0;
  const planned = step === "review" || step === "progress" || step === "results";
  const running = step === "progress";
  const attemptId = "mock-attempt-running";
  const current = running && completed < total ? RUNNING_AUDIO_FILES[completed] : undefined;
  const results = reviewRows.map(({ id, inputFile, outputFile, outputFormat }) => ({ id, inputFile, outputFile, outputFormat, status: "completed", detail: "Converted.", quarantinedOutputFile: null, validation: null }));
  return {
    step,
    sourceEntries,
    sourcePickerNote: `${total} files loaded for convert.`,
    outputPath: step === "setup-source" ? "" : AUDIO_OUTPUT,
    outputFormats: ["mp3"],
    reviewRows: planned ? reviewRows : [],
    runTotalCount: planned ? total : 0,
    progressIndex: completed,
    progressPhase: "encoding",
    progressSnapshot: running ? { completed, total, ...(current ? { currentInput: current } : {}) } : null,
    runStartedAt: running ? now - (at - PROGRESS_START) * TICK_MS : null,
    runAttemptId: running || step === "results" ? attemptId : "",
    runOperation: "convert",
    workerStats: running
      ? {
          activeWorkerCount: current ? 1 : 0,
          taskWorkerCount: 2,
          workerCount: 2,
          filesPerSecond: 1000 / TICK_MS,
          etaSeconds: ((total - completed) * TICK_MS) / 1000,
          completed,
          failed: 0,
          total,
          paused: false,
          slots: [{ slot: 0, pid: 4242, currentFile: current ?? null }],
        }
      : null,
    runResult:
      step === "results"
        ? {
            jobId: "mock-job-running",
            resultId: "mock-result-running",
            attemptId,
            summary: { totalCount: total, completedCount: total, failedCount: 0, skippedCount: 0, jobStartTime: new Date(now).toISOString() },
            rows: results,
            hasMore: false,
            cancelled: false,
            dryRun: false,
            interruptedReason: null,
            findings: [],
            successfulRowsOmitted: false,
            skippedRowsOmitted: false,
          }
        : null,
    runCancelled: false,
    runtimeError: null,
  };
}

/** Pictures and the catalog, still at work: their counts move on with every step and wrap around. */
export function backgroundRunningStates(tick: number, now = Date.now()): Partial<Record<FlowId, Record<string, unknown>>> {
  const pictureDone = (tick * 3) % PICTURE_TOTAL;
  const catalogSeen = (tick * 400) % CATALOG_FILES;
  return {
    "pictures.convert": {
      step: "progress",
      runOperation: "convert",
      runTotalCount: PICTURE_TOTAL,
      progressIndex: pictureDone,
      progressSnapshot: { completed: pictureDone, total: PICTURE_TOTAL, currentInput: `/home/dev/Pictures/Trip/IMG_${String(4100 + pictureDone).padStart(4, "0")}.jpg` },
      runStartedAt: now - 60_000,
    },
    cleanup: {
      isScanning: true,
      startedAt: now - 120_000,
      progress: { phase: "hashing", message: "Hashing files", filesSeen: catalogSeen, progress: catalogSeen / CATALOG_FILES },
    },
  };
}
