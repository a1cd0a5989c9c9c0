import type { FlowId } from "../flowActivity";
import type { FlowStore } from "../flowStore";
import type { ModuleId, ModuleManifest } from "../../registry";
import { buildMetadataRow, buildRipRows } from "./audioRows";
import { buildCatalogRows } from "./catalogRows";
import { buildCompressRow, buildConvertRow, buildQueuedRunRow, type MediaModuleId } from "./convertRows";
import { JOB_FLOW_IDS, type JobFlowStores, type JobSummaryBuckets, type JobSummaryRow, type RowDraft } from "./types";
import { num, obj, text } from "./values";

/** The stores of the flows that make job rows. */
export function collectFlowStores(getStore: (flowId: FlowId) => FlowStore): JobFlowStores {
  return Object.fromEntries(JOB_FLOW_IDS.map((id) => [id, getStore(id)])) as JobFlowStores;
}

const ACTIVE_AUTOMATION = new Set(["running", "queued", "cancelling"]);

function automationRows(store: FlowStore, modules: ReadonlyMap<string, ModuleManifest>): JobSummaryRow[] {
  const jobs = store.get<unknown>("jobs", []);
  if (!Array.isArray(jobs)) return [];
  const rows: JobSummaryRow[] = [];
  for (const entry of jobs) {
    const job = obj(entry);
    const module = typeof job?.mediaType === "string" ? modules.get(job.mediaType) : undefined;
    if (!job || !module) continue;
    const active = ACTIVE_AUTOMATION.has(String(job.status));
    const statusText =
      job.status === "interrupted" ? "Completion could not be confirmed. Check output files before retrying." : String(job.status);
    rows.push({
      id: `automation:${String(job.id)}`,
      bucket: active ? "current" : "past",
      status: active ? "running" : job.status === "completed" ? "complete" : "failed",
      moduleId: module.id,
      // The assistant's rows name the product in full, as the assistant does.
      moduleName: module.displayName,
      moduleIcon: module.icon,
      accentColor: module.accentColor,
      title: "AI assistant conversion",
      detail: `${String(job.count)} planned files. ${statusText}`,
      routePath: "/settings",
    });
  }
  return rows;
}

const WATCH_FALLBACK_ORDER: ModuleId[] = ["audio", "pictures", "video", "cleanup"];

function watchdogRow(store: FlowStore, modules: ReadonlyMap<string, ModuleManifest>): JobSummaryRow | undefined {
  const named = text(store.get("activeModule", undefined));
  const module = (named ? modules.get(named) : undefined) ?? WATCH_FALLBACK_ORDER.map((id) => modules.get(id)).find(Boolean);
  if (!module) return undefined;
  const summary = obj(store.get("lastRunSummary", undefined));
  const snapshot = obj(store.get("progressSnapshot", undefined));
  const name = text(store.get("activeWatchName", undefined)) ?? text(summary?.watchName) ?? "Watchdog";
  const runId = store.get<unknown>("activeRunId", undefined);
  const draft = buildQueuedRunRow(
    store,
    "watchdog",
    {
      title: `Watchdog: ${name}`,
      routePath: "/watchdog",
      ...(typeof runId === "string" || typeof runId === "number" ? { runKey: runId } : {}),
      total: num(snapshot?.total) ?? 0,
      done: num(snapshot?.completed) ?? 0,
    },
    (record, failed) => {
      if (record.status === "skipped-overlap") return "Skipped: already running";
      if (record.status === "skipped-empty") return "Skipped: no new files";
      if (failed) return text(record.errorSummary) ?? "Failed";
      return "Finished";
    },
  );
  return draft && withModule(draft, module);
}

function withModule(draft: RowDraft, module: ModuleManifest): JobSummaryRow {
  return { ...draft, moduleId: module.id, moduleName: module.shortName, moduleIcon: module.icon, accentColor: module.accentColor };
}

const MEDIA_MODULES: MediaModuleId[] = ["audio", "pictures", "video"];

/** Every job the flows describe, in building order, as a flat list. */
export function buildJobRowList(stores: JobFlowStores, moduleList: readonly ModuleManifest[]): JobSummaryRow[] {
  const modules = new Map(moduleList.map((module) => [module.id as string, module]));
  const rows: JobSummaryRow[] = automationRows(stores.automation, modules);
  const add = (module: ModuleManifest, drafts: Array<RowDraft | undefined>): void => {
    for (const draft of drafts) if (draft) rows.push(withModule(draft, module));
  };
  for (const id of MEDIA_MODULES) {
    const module = modules.get(id);
    if (!module) continue;
    const convert = stores[`${id}.convert`];
    // Audio compress is the convert wizard on a flow of its own.
    const compress = id === "audio" ? buildConvertRow(id, stores["audio.compress"], "compress") : buildCompressRow(id, stores[`${id}.compress`], convert);
    add(module, [buildConvertRow(id, convert), compress]);
    if (id === "audio") add(module, [buildMetadataRow(stores["audio.metadata"]), ...buildRipRows(stores["audio.rip-cd"])]);
  }
  const catalog = modules.get("cleanup");
  if (catalog) add(catalog, buildCatalogRows(stores.cleanup));
  const watch = watchdogRow(stores.watchdog, modules);
  if (watch) rows.push(watch);
  return rows;
}

/** The rows of every flow, sorted into running, waiting and finished. */
export function buildJobSummaryRows(stores: JobFlowStores, moduleList: readonly ModuleManifest[]): JobSummaryBuckets {
  const buckets: JobSummaryBuckets = { current: [], pending: [], past: [] };
  for (const row of buildJobRowList(stores, moduleList)) buckets[row.bucket].push(row);
  return buckets;
}

/** What closing the window would interrupt: running jobs, then runs that wait for their module. */
export function unfinishedJobs(buckets: JobSummaryBuckets): JobSummaryRow[] {
  return [...buckets.current, ...buckets.pending.filter((row) => row.queuedForExecution === true)];
}
