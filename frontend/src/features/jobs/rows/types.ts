import type { LucideIcon } from "lucide-react";
import type { FlowStore } from "../flowStore";
import type { FlowId } from "../flowActivity";
import type { ModuleId, ModuleManifest } from "../../registry";

export type JobBucket = "current" | "pending" | "past";
export type JobStatus = "running" | "pending" | "complete" | "failed";

/** One job as the jobs screen and the close review show it. */
export interface JobSummaryRow {
  id: string;
  bucket: JobBucket;
  status: JobStatus;
  moduleId: ModuleId;
  moduleName: string;
  moduleIcon: LucideIcon;
  accentColor: string;
  title: string;
  detail: string;
  metric?: string;
  /** From 0 to 1. */
  progress?: number;
  /** The start marker of the run, so a new run of the same kind reads as a different job. */
  runKey?: string | number;
  routePath: string;
  /** A run that waits for its module's lock. */
  queuedForExecution?: boolean;
}

export interface JobSummaryBuckets {
  current: JobSummaryRow[];
  pending: JobSummaryRow[];
  past: JobSummaryRow[];
}

/** The flows that produce job rows (the media player's library scan is not a job). */
export const JOB_FLOW_IDS = [
  "audio.convert",
  "audio.compress",
  "audio.metadata",
  "audio.rip-cd",
  "pictures.convert",
  "pictures.compress",
  "video.convert",
  "video.compress",
  "cleanup",
  "watchdog",
  "automation",
] as const satisfies readonly FlowId[];

export type JobFlowId = (typeof JOB_FLOW_IDS)[number];
export type JobFlowStores = Record<JobFlowId, FlowStore>;

/** What a row builder fills in; the module fields are added from the manifest. */
export type RowDraft = Omit<JobSummaryRow, "moduleId" | "moduleName" | "moduleIcon" | "accentColor">;

export type ModuleLookup = (id: ModuleId) => ModuleManifest | undefined;
