import { baseName } from "../../../lib/paths";
import { formatCount } from "../../../lib/text";
import type { FlowStore } from "../flowStore";
import type { JobBucket, JobStatus, RowDraft } from "./types";
import { capitalize, clampRatio, countNoun, fraction, list, listLength, num, obj, text, type Dict } from "./values";

const UNAVAILABLE = "Reconnecting. Last known status shown.";
const LIBRARY = "/cleanup/library";
const DISCOVER = "/cleanup/discover";

function transferState(status: unknown): { bucket: JobBucket; status: JobStatus } {
  switch (status) {
    case "completed":
      return { bucket: "past", status: "complete" };
    case "attention":
      return { bucket: "past", status: "failed" };
    case "running":
      return { bucket: "current", status: "running" };
    default:
      return { bucket: "pending", status: "pending" };
  }
}

function transferRow(transfer: Dict, unavailable: boolean): RowDraft {
  const plan = obj(transfer.plan);
  const firstRoot = text(obj(list(plan?.destinations)?.[0])?.rootPath);
  const rescue = firstRoot !== undefined && baseName(firstRoot).startsWith("Rescued -");
  const state = transferState(transfer.status);
  let detail: string;
  if (unavailable) detail = UNAVAILABLE;
  else if (transfer.status === "completed") detail = "Finished: copied and verified";
  else if (transfer.status === "running") detail = "Copying and verifying saved files";
  else detail = text(transfer.error) ?? "Save paused";
  const verified = num(transfer.verifiedCopies) ?? 0;
  const total = num(transfer.totalCopies) ?? 0;
  const row: RowDraft = {
    id: `cleanup.save:${String(transfer.id)}`,
    ...state,
    title: rescue ? "Rescue this drive" : "Save media and documents",
    detail,
    metric: `${formatCount(verified)} / ${formatCount(total)} copies verified`,
    routePath: LIBRARY,
  };
  if (total !== 0) row.progress = clampRatio(verified / total);
  return row;
}

function inventoryRow(inventory: Dict, unavailable: boolean): RowDraft {
  const running = inventory.status === "running";
  return {
    id: `cleanup.inventory:${String(inventory.id)}`,
    bucket: running ? "current" : "pending",
    status: running ? "running" : "pending",
    title: "Find media and documents",
    detail: unavailable ? UNAVAILABLE : running ? "Looking through your source" : "Scan finished. Review files to save.",
    metric: `${formatCount(num(inventory.filesSeen) ?? 0)} files found`,
    routePath: LIBRARY,
  };
}

function analysisRow(analysis: Dict): RowDraft | undefined {
  const base = { id: "cleanup.duplicate-analysis", title: "Duplicate analysis", routePath: DISCOVER };
  switch (analysis.status) {
    case "running": {
      const current = text(analysis.currentPath);
      const row: RowDraft = {
        ...base,
        bucket: "current",
        status: "running",
        detail: current ? `Hashing · ${baseName(current)}` : "Hashing files",
      };
      const total = num(analysis.filesToScreen) ?? 0;
      if (total > 0) {
        const done = num(analysis.filesPartiallyHashed) ?? 0;
        row.metric = fraction(done, total);
        row.progress = clampRatio(done / total);
      }
      return row;
    }
    case "failed":
      return { ...base, bucket: "past", status: "failed", detail: text(analysis.error) ?? "Analysis failed" };
    case "completed":
      return {
        ...base,
        bucket: "past",
        status: "complete",
        detail: "Finished",
        metric: countNoun(num(analysis.duplicateGroups) ?? 0, "group"),
      };
    default:
      return undefined;
  }
}

const SCAN_TITLE = "Deep scan";

function scanRows(store: FlowStore, analysis: RowDraft | undefined): RowDraft[] {
  const withAnalysis = (rows: RowDraft[]): RowDraft[] => (analysis ? [analysis, ...rows] : rows);
  if (store.get<unknown>("isScanning", false) === true) {
    const progress = obj(store.get("progress", undefined));
    const row: RowDraft = {
      id: "cleanup.scan",
      bucket: "current",
      status: "running",
      title: SCAN_TITLE,
      detail: text(progress?.message) ?? capitalize(text(progress?.phase) ?? "scan"),
      routePath: DISCOVER,
    };
    const seen = num(progress?.filesSeen) ?? 0;
    if (seen > 0) row.metric = `${formatCount(seen)} seen`;
    const ratio = num(progress?.progress);
    if (ratio !== undefined) row.progress = clampRatio(ratio);
    return withAnalysis([row]);
  }
  const error = text(store.get("error", undefined));
  if (error) {
    return withAnalysis([{ id: "cleanup.scan", bucket: "past", status: "failed", title: SCAN_TITLE, detail: error, routePath: DISCOVER }]);
  }
  const result = obj(store.get("scanResult", undefined));
  if (result) {
    const clusters = listLength(result.clusters);
    const findings = clusters + listLength(result.junk) + listLength(result.loudness) + listLength(result.metadataProposals);
    return withAnalysis([
      {
        id: "cleanup.review",
        bucket: "pending",
        status: "pending",
        title: "Clean Up review",
        detail: "Triage scan findings",
        metric: `${formatCount(findings)} items`,
        routePath: "/cleanup/cleanup",
      },
      {
        id: "cleanup.scan",
        bucket: "past",
        status: "complete",
        title: SCAN_TITLE,
        detail: "Finished",
        metric: `${formatCount(num(result.filesScanned) ?? 0)} files · ${formatCount(clusters)} groups`,
        routePath: "/cleanup/cleanup",
      },
    ]);
  }

  const rows: RowDraft[] = [];
  const resumable = obj(store.get("resumableScan", undefined));
  if ((num(resumable?.scanId) ?? 0) > 0) {
    const lastDir = text(resumable?.lastDir);
    const row: RowDraft = {
      id: "cleanup.scan.resume",
      bucket: "pending",
      status: "pending",
      title: SCAN_TITLE,
      detail: lastDir ? `Continue from ${lastDir}` : "Continue interrupted scan",
      routePath: DISCOVER,
    };
    const seen = num(resumable?.filesSeen) ?? 0;
    if (seen > 0) row.metric = `${formatCount(seen)} files seen`;
    rows.push(row);
  }
  if (analysis) rows.push(analysis);
  const paths = listLength(store.get("paths", undefined));
  if (paths > 0) {
    rows.push({
      id: "cleanup.scan.pending",
      bucket: "pending",
      status: "pending",
      title: SCAN_TITLE,
      detail: "Ready to scan",
      metric: countNoun(paths, "path"),
      routePath: DISCOVER,
    });
  }
  return rows;
}

export function buildCatalogRows(store: FlowStore): RowDraft[] {
  const rows: RowDraft[] = [];
  const unavailable = store.get<unknown>("saveStatusUnavailable", false) === true;
  const transfer = obj(store.get("saveTransferSummary", undefined));
  if (transfer) rows.push(transferRow(transfer, unavailable));
  const inventory = obj(store.get("saveInventorySummary", undefined));
  if (inventory && !(transfer && inventory.id === obj(transfer.plan)?.inventoryId)) rows.push(inventoryRow(inventory, unavailable));
  const analysis = obj(store.get("duplicateAnalysis", undefined));
  rows.push(...scanRows(store, analysis ? analysisRow(analysis) : undefined));
  return rows;
}
