import { formatCount } from "../../../lib/text";

// The outcome of a finished run as the Results step tells it.

export type ResultStatus = "completed" | "failed" | "skipped";

export interface ResultRow {
  id: string;
  inputFile: string;
  outputFile: string;
  outputFormat: string;
  status: ResultStatus | string;
  detail: string;
  technicalDetail?: string;
  quarantinedOutputFile?: string | null;
}

export const STATUS_ORDER: Record<string, number> = { failed: 0, skipped: 1, completed: 2 };

export function defaultResultDetail(status: string): string {
  if (status === "completed") return "Conversion completed successfully.";
  if (status === "failed") return "The conversion failed.";
  return "The file was queued but never started.";
}

export function stopReasonHeading(reason: string): string {
  switch (reason) {
    case "disk-space":
      return "Stopped early - out of disk space";
    case "permission":
      return "Stopped early - permission denied";
    case "cancel":
      return "Conversion cancelled";
    case "background-helper":
      return "Stopped - background helper ended";
    case "app-closed":
      return "Stopped - the app was closed";
    default:
      return "Stopped early";
  }
}

export interface FatalInterruption {
  interruptedReason: "background-helper";
  fatalMessage: string;
}

/**
 * A module process that failed fatally during a run stopped the run; a run the
 * person cancelled ends as cancelled whatever the process did while stopping.
 */
export function interruptedFromFatal(fatalMessage: string | null | undefined, cancelled: boolean): FatalInterruption | undefined {
  if (cancelled || fatalMessage === null || fatalMessage === undefined) return undefined;
  return { interruptedReason: "background-helper", fatalMessage };
}

export interface OutcomeInput {
  completedCount: number;
  failedCount: number;
  skippedRowCount: number;
  notStartedCount: number;
  interruptedReason?: string | null;
  isDryRun?: boolean;
}

export type OutcomeLook = "success" | "warning";

export interface ResultsOutcome {
  look: OutcomeLook;
  heading: string;
  subtitle: string;
  cancelled: boolean;
  interrupted: boolean;
}

export function resultsOutcome(input: OutcomeInput): ResultsOutcome {
  const interrupted = Boolean(input.interruptedReason);
  const cancelled = input.interruptedReason === "cancel";
  const hasFailures = input.failedCount > 0;
  const nothing = !input.isDryRun && !interrupted && !hasFailures && input.completedCount === 0;
  const look: OutcomeLook = cancelled && !hasFailures ? "success" : interrupted || hasFailures || nothing ? "warning" : "success";
  const heading = input.isDryRun
    ? "Dry run complete"
    : interrupted
      ? stopReasonHeading(input.interruptedReason!)
      : hasFailures
        ? "Done - with some issues"
        : nothing
          ? "Nothing was converted"
          : "All done!";
  let subtitle: string;
  if (nothing) {
    subtitle = "The converter finished without touching any files. If no reason is shown below, this is a bug - please report it.";
  } else {
    subtitle = `${formatCount(input.completedCount)} converted`;
    if (input.failedCount > 0) subtitle += ` · ${formatCount(input.failedCount)} failed`;
    if (input.notStartedCount > 0) subtitle += ` · ${formatCount(input.notStartedCount)} not started`;
    if (input.skippedRowCount > 0) subtitle += ` · ${formatCount(input.skippedRowCount)} skipped`;
  }
  return { look, heading, subtitle, cancelled, interrupted };
}

export function issueCount(failed: number, notStarted: number, cancelled: boolean): number {
  return cancelled ? failed : failed + notStarted;
}

/** The rows the failure filter shows; all rows when it is off. */
export function filterResultRows<R extends Pick<ResultRow, "status">>(rows: readonly R[], filterOn: boolean, cancelled: boolean, notStarted: number): R[] {
  if (!filterOn) return [...rows];
  if (cancelled || notStarted === 0) return rows.filter((row) => row.status === "failed");
  return rows.filter((row) => row.status !== "completed");
}

export function failureFilterToggleLabel(filterOn: boolean, failed: number, notStarted: number, cancelled: boolean): string {
  if (filterOn) return "Show all files";
  if (!cancelled && notStarted > 0) return `Failed + not started (${failed + notStarted})`;
  return `Failed only (${failed})`;
}

export function sortResultRows<R extends Pick<ResultRow, "status">>(rows: readonly R[]): R[] {
  return [...rows].sort((a, b) => (STATUS_ORDER[a.status] ?? 1) - (STATUS_ORDER[b.status] ?? 1));
}

/** Applies the module's wording, keeping the raw text for the failure dialog. */
export function formatResultRows<R extends ResultRow>(rows: readonly R[], formatDetail?: (row: R) => string): R[] {
  return rows.map((row) => {
    const raw = row.detail || defaultResultDetail(row.status);
    const shown = formatDetail ? formatDetail(row) : raw;
    return shown === row.detail ? row : { ...row, detail: shown, technicalDetail: row.technicalDetail ?? row.detail };
  });
}
