import { formatCount } from "../../../lib/text";
import type { AudioSavedJob } from "../../sidecar";

// Saved job manifests the audio module keeps after a batch stops early. Only
// those that still have files to convert are worth offering to resume.

/** A saved job as `list_jobs` sends it; a malformed start time is left out. */
export type SavedAudioJob = Omit<AudioSavedJob, "state" | "createdAt"> & { state: string; createdAt?: number };

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The jobs of a `list_jobs` answer that can still be resumed, in the module's order; malformed entries are left out. */
export function unfinishedJobs(answer: unknown): SavedAudioJob[] {
  const list = answer && typeof answer === "object" ? (answer as { jobs?: unknown }).jobs : undefined;
  if (!Array.isArray(list)) return [];
  const jobs: SavedAudioJob[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const raw = entry as Record<string, unknown>;
    if (typeof raw.jobId !== "string" || raw.jobId === "") continue;
    const summary = (raw.summary && typeof raw.summary === "object" ? raw.summary : {}) as Record<string, unknown>;
    const job: SavedAudioJob = {
      jobId: raw.jobId,
      state: typeof raw.state === "string" ? raw.state : "",
      createdAt: typeof raw.createdAt === "number" && Number.isFinite(raw.createdAt) ? raw.createdAt : undefined,
      summary: { total: count(summary.total), completed: count(summary.completed), failed: count(summary.failed) },
    };
    if (job.state === "completed" || job.summary.total <= 0 || job.summary.total - job.summary.completed <= 0) continue;
    jobs.push(job);
  }
  return jobs;
}

export function unfinishedJobsSubtitle(n: number): string {
  return n === 1 ? "1 unfinished job" : `${formatCount(n)} unfinished jobs`;
}

export function savedJobTitle(job: SavedAudioJob): string {
  return `Job ${job.jobId.slice(0, 8)}`;
}

/** "3 remaining of 10, 1 failed · started <local date and time>". */
export function savedJobDetail(job: SavedAudioJob): string {
  const { total, completed, failed } = job.summary;
  let line = `${formatCount(total - completed)} remaining of ${formatCount(total)}`;
  if (failed > 0) line += `, ${formatCount(failed)} failed`;
  const started = job.createdAt === undefined ? null : new Date(job.createdAt);
  if (started && !Number.isNaN(started.getTime())) line += ` · started ${started.toLocaleString()}`;
  return line;
}

/** The stop reason of a run that the window's closing cut short. */
export const APP_CLOSED = "app-closed";

// The module stamps a job when its run begins, a moment after the screen
// sent the run; a little slack covers the two clocks reading apart.
const JOB_START_SLACK_MS = 5_000;

/**
 * The saved job of a run the screen started at `startedAt` (epoch ms): the
 * first job the module began from then on. Jobs are matched by time because
 * the screen learns a job's id only from the run's answer, which a closing
 * window never receives.
 */
export function jobOfRunStartedAt(answer: unknown, startedAt: number): SavedAudioJob | undefined {
  if (!Number.isFinite(startedAt)) return undefined;
  const list = answer && typeof answer === "object" ? (answer as { jobs?: unknown }).jobs : undefined;
  if (!Array.isArray(list)) return undefined;
  let best: SavedAudioJob | undefined;
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const raw = entry as Record<string, unknown>;
    if (typeof raw.jobId !== "string" || raw.jobId === "" || typeof raw.createdAt !== "number") continue;
    if (raw.createdAt < startedAt - JOB_START_SLACK_MS) continue;
    if (best && (best.createdAt ?? 0) <= raw.createdAt) continue;
    const summary = (raw.summary && typeof raw.summary === "object" ? raw.summary : {}) as Record<string, unknown>;
    best = {
      jobId: raw.jobId,
      state: typeof raw.state === "string" ? raw.state : "",
      createdAt: raw.createdAt,
      summary: { total: count(summary.total), completed: count(summary.completed), failed: count(summary.failed) },
    };
  }
  return best;
}
