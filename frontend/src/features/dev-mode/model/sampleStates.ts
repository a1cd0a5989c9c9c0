import type { FlowId } from "../../jobs";

// The sample states of each preset: what each flow holds, in the keys and
// shapes the screens and the jobs list read.

type FlowStates = Partial<Record<FlowId, Record<string, unknown>>>;

const STARTED = "2026-01-01T09:30:00.000Z";

function audioRows(count: number, folder: string, outputFolder: string, format = "mp3") {
  return Array.from({ length: count }, (_, index) => {
    const name = `track-${String(index + 1).padStart(2, "0")}`;
    return { id: `mock-row-${index + 1}`, inputFile: `${folder}/${name}.wav`, outputFile: `${outputFolder}/${name}.${format}`, outputFormat: format, conflictKind: "none", decision: "convert" };
  });
}

function audioResults(summary: { total: number; completed: number; failed: number; skipped: number }, extra: Record<string, unknown> = {}) {
  return {
    step: "results",
    outputPath: "/home/dev/Music/Converted",
    runTotalCount: summary.total,
    progressIndex: summary.completed + summary.failed,
    runResult: {
      jobId: "mock-job-1",
      resultId: "mock-result-1",
      attemptId: "mock-attempt-1",
      summary: { totalCount: summary.total, completedCount: summary.completed, failedCount: summary.failed, skippedCount: summary.skipped, jobStartTime: STARTED },
      rows: [],
      hasMore: false,
      cancelled: false,
      dryRun: false,
      interruptedReason: null,
      findings: [],
      successfulRowsOmitted: true,
      skippedRowsOmitted: true,
    },
    ...extra,
  };
}

function mediaSummary(completed: number, failed: number, skipped: number) {
  return { lastRunSummary: { cancelled: false, jobStartTime: STARTED, completed, failed, skipped } };
}

/** Counts only: large plans never hold their rows in a flow, so nothing of their size is allocated here. */
function largeStates(files: number): FlowStates {
  return {
    "audio.convert": { step: "review", outputPath: "/home/dev/Music/Converted", runTotalCount: files, reviewRows: [], outputFormats: ["mp3"] },
    "pictures.convert": { step: "progress", runTotalCount: files, progressIndex: Math.floor(files / 3), progressSnapshot: { completed: Math.floor(files / 3), total: files } },
    "video.convert": mediaSummary(Math.floor(files / 50), 0, 0),
    cleanup: { isScanning: true, progress: { phase: "indexing", message: "Indexing library", filesSeen: files, progress: 0.42 } },
  };
}

export function sampleStates(preset: string): FlowStates {
  switch (preset) {
    case "happy-path":
      return {
        "audio.convert": audioResults({ total: 24, completed: 24, failed: 0, skipped: 0 }),
        "pictures.convert": mediaSummary(120, 0, 0),
        "video.convert": mediaSummary(6, 0, 0),
        cleanup: { scanResult: { clusters: [], junk: [], loudness: [], metadataProposals: [] } },
      };
    case "messy-folder": {
      const rows = audioRows(9, "/home/dev/Downloads/Mixed Folder", "/home/dev/Music/Converted").map((row, index) =>
        index % 3 === 1
          ? { ...row, conflictKind: "existing-output", decision: "pending", detail: "An output file with this name already exists." }
          : index % 3 === 2
            ? { ...row, decision: "skip", detail: "Skipped: the source is empty." }
            : row,
      );
      return {
        "audio.convert": {
          step: "review",
          outputPath: "/home/dev/Music/Converted",
          reviewRows: rows,
          runTotalCount: rows.length,
          plannedConflictCount: 3,
          prepareFindings: [{ severity: "warning", code: "lossy-to-lossy", message: "Some sources are already lossy; converting them again loses more quality." }],
        },
        "pictures.convert": mediaSummary(40, 0, 12),
        cleanup: { scanResult: { clusters: [{ id: "c1" }, { id: "c2" }], junk: [{ id: "j1" }], loudness: [], metadataProposals: [{ id: "m1" }] } },
      };
    }
    case "failure":
      return {
        "audio.convert": audioResults({ total: 18, completed: 11, failed: 5, skipped: 2 }, { runtimeError: null }),
        "pictures.convert": { runtimeError: "The picture module stopped while converting. Retry the failed files." },
        "video.convert": mediaSummary(2, 3, 0),
        cleanup: { error: "The catalog could not read /media/backup: the drive was disconnected." },
      };
    case "large-5k":
      return largeStates(5_000);
    case "large-25k":
      return largeStates(25_000);
    case "large-100k":
      return largeStates(100_000);
    default:
      return {};
  }
}
