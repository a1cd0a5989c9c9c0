import { formatCount } from "../../../lib/text";
import { isMetadataWriting } from "../flowActivity";
import type { FlowStore } from "../flowStore";
import type { RowDraft } from "./types";
import { clampRatio, countNoun, fraction, list, listLength, num, obj, positive, text } from "./values";

const METADATA = { id: "audio.metadata", title: "Metadata write", routePath: "/audio/metadata" };

export function buildMetadataRow(store: FlowStore): RowDraft | undefined {
  const progress = obj(store.get("writeProgress", undefined));
  const total = num(progress?.total) ?? 0;
  const done = num(progress?.completed) ?? 0;
  const withProgress = (row: RowDraft): RowDraft =>
    total > 0 ? { ...row, metric: fraction(done, total), progress: clampRatio(done / total) } : row;

  if (isMetadataWriting(store)) {
    return withProgress({ ...METADATA, bucket: "current", status: "running", detail: "Writing tags" });
  }
  const error = text(store.get("errorMessage", undefined));
  if (error) return withProgress({ ...METADATA, bucket: "past", status: "failed", detail: error });

  const writeResult = store.get<unknown>("writeResult", null);
  const historyLength = listLength(store.get("history", undefined));
  if ((writeResult !== null && writeResult !== undefined) || (total > 0 && done >= total) || historyLength > 0) {
    const row: RowDraft = { ...METADATA, bucket: "past", status: "complete", detail: "Finished" };
    const n = positive(historyLength) ?? positive(total) ?? num(obj(writeResult)?.count) ?? 0;
    if (n > 0) row.metric = countNoun(n, "change");
    return row;
  }
  return undefined;
}

const RIP_ROUTE = "/audio/rip-cd";

function batchProgress(drives: unknown[]): number | undefined {
  let completed = 0;
  let total = 0;
  for (const drive of drives) {
    const progress = obj(obj(drive)?.progress);
    completed += num(progress?.completed) ?? 0;
    total += num(progress?.total) ?? 0;
  }
  return total > 0 ? clampRatio(completed / total) : undefined;
}

/** The auto-rip, the single rip, the review queue and the finished rip: as many of these as apply. */
export function buildRipRows(store: FlowStore): RowDraft[] {
  const rows: RowDraft[] = [];
  const batch = obj(store.get("batchRipState", undefined));
  const queued = listLength(batch?.unmatchedQueue);
  const step = store.get<unknown>("step", "select-drive");

  if (batch?.running === true) {
    const drives = list(batch.drives) ?? [];
    const row: RowDraft = {
      id: "audio.rip-cd.batch",
      bucket: "current",
      status: "running",
      title: "Auto-rip",
      detail: countNoun(drives.length, "drive"),
      routePath: RIP_ROUTE,
    };
    if (queued > 0) row.metric = `${formatCount(queued)} queued`;
    const progress = batchProgress(drives);
    if (progress !== undefined) row.progress = progress;
    rows.push(row);
  } else if (step === "reading-disc" || step === "ripping") {
    const progress = obj(store.get("progress", undefined));
    const row: RowDraft = {
      id: "audio.rip-cd",
      bucket: "current",
      status: "running",
      title: store.get<unknown>("mediaKind", "cd") === "dvd" ? "DVD rip" : "CD rip",
      detail: step === "reading-disc" ? "Reading disc" : (text(progress?.currentTitle) ?? "Ripping disc"),
      routePath: RIP_ROUTE,
    };
    const total = num(progress?.totalTracks) ?? 0;
    if (total > 0) {
      const done = num(progress?.completedTracks) ?? 0;
      row.metric = fraction(done, total);
      row.progress = clampRatio(done / total);
    }
    rows.push(row);
  }

  if (queued > 0) {
    rows.push({
      id: "audio.rip-cd.queue",
      bucket: "pending",
      status: "pending",
      title: "Rip review queue",
      detail: "Needs attention",
      metric: countNoun(queued, "disc"),
      routePath: RIP_ROUTE,
    });
  }

  const error = text(store.get("runtimeError", undefined));
  const tracks = list(store.get("trackResults", undefined)) ?? [];
  const runResult = store.get<unknown>("runResult", null);
  if (error) {
    rows.push({ id: "audio.rip-cd.error", bucket: "past", status: "failed", title: "CD rip", detail: error, routePath: RIP_ROUTE });
  } else if ((runResult !== null && runResult !== undefined) || tracks.length > 0) {
    const failed = tracks.some((track) => obj(track)?.status === "failed");
    const row: RowDraft = {
      id: "audio.rip-cd.done",
      bucket: "past",
      status: failed ? "failed" : "complete",
      title: "CD rip",
      detail: "Finished",
      routePath: RIP_ROUTE,
    };
    if (tracks.length > 0) row.metric = `${formatCount(tracks.length)} tracks`;
    rows.push(row);
  }
  return rows;
}
