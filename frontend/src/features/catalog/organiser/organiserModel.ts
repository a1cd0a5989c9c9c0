// The picture organiser's pure rules: following the analysis job from its
// progress events, the percent shown, and the texts the screen builds from
// module records.
import type { PictureAnalysisJob, PictureAnalysisProgress, PictureItem } from "./organiserApi";

export type OrganiserStage = "analyze" | "gallery" | "plan" | "results";

export const PAGE_SIZE = 48;
export const DESTINATION_MEMORY_KEY = "catalog.pictures-organizer.destination";

const FINISHED = new Set(["complete", "failed", "cancelled"]);

/**
 * The job after a progress event: the event's counters, status, phase, root
 * and message replace the job's; an event of another job leaves it as is.
 */
export function applyAnalysisProgress(job: PictureAnalysisJob | null, event: PictureAnalysisProgress, now: number): PictureAnalysisJob | null {
  if (job !== null && job.id !== event.jobId) return job;
  return {
    id: event.jobId,
    status: event.status,
    phase: event.phase,
    rootPaths: job?.rootPaths ?? [],
    discovered: event.discovered,
    eligible: event.eligible,
    analyzed: event.analyzed,
    skipped: event.skipped,
    failed: event.failed,
    reused: event.reused,
    remaining: event.remaining,
    currentRoot: event.currentRoot,
    message: event.message,
    startedAt: job?.startedAt ?? now,
    updatedAt: now,
    finishedAt: FINISHED.has(event.status) ? now : null,
    error: job?.error ?? null,
  };
}

export function analysisPercent(job: PictureAnalysisJob | null): number {
  if (!job || job.eligible <= 0) return 0;
  const done = job.analyzed + job.reused + job.skipped + job.failed;
  return Math.min(100, Math.round((done / job.eligible) * 100));
}

export function planButtonLabel(selected: number): string {
  return `Plan copy (${selected === 0 ? "all" : selected})`;
}

export function copyConfirmText(count: number, destination: string): string {
  return `Copy ${count} picture(s) to ${destination}? This writes new files on disk. Sources stay read-only.`;
}

export function cardCaption(item: PictureItem): string {
  return `${item.primaryCategory || "-"} · ${item.effectiveDate?.yearMonth || "Unknown date"}`;
}

export function dateFact(item: PictureItem): string {
  const date = item.effectiveDate;
  return `${date?.iso || "Unknown"} (${date?.source || "unknown"}, ${date?.confidence || "unknown"})`;
}

export function sizeFact(item: PictureItem): string {
  return `${item.width ?? "?"}×${item.height ?? "?"} · ${item.ext}`;
}

export function whyHere(item: PictureItem): string {
  const labels = (item.scores?.[0]?.signals ?? []).map((signal) => signal.label);
  return labels.length > 0 ? labels.join("; ") : "No signals yet - run analysis.";
}

/**
 * Gallery answers arrive out of order when the search text or collection
 * changes quickly: each load takes a ticket, and only the answer holding the
 * newest ticket for the current search and collection may be shown.
 */
export class GalleryTickets {
  private latest = 0;
  private key = "";

  take(query: string, collectionId: string): { ticket: number; key: string } {
    this.latest += 1;
    this.key = JSON.stringify([query, collectionId]);
    return { ticket: this.latest, key: this.key };
  }

  isCurrent(held: { ticket: number; key: string }, query: string, collectionId: string): boolean {
    return held.ticket === this.latest && held.key === JSON.stringify([query, collectionId]);
  }
}
