// The catalog commands the library and Discover screens send, as one
// interface so tests can hand in a stand-in.
import { catalogSidecarApi, type CatalogReply } from "../../sidecar";
import type { CatalogScanResult, ScanProgress } from "../model/discover";

// The shapes the catalog process answers with, generated from its contract.
export type CatalogRoot = CatalogReply<"catalog_list_roots">["roots"][number];
export type CatalogScanRecord = CatalogReply<"catalog_list_scans">["scans"][number];
export type IndexWalkReply = CatalogReply<"catalog_index_walk">;
export type DuplicateAnalysisJob = CatalogReply<"catalog_start_analyze_duplicates">["job"];

export interface CatalogLibraryApi {
  catalogListRoots(payload: object): Promise<{ roots: CatalogRoot[] }>;
  catalogRegisterRoot(payload: { rootPath: string; label?: string }): Promise<{ root: CatalogRoot }>;
  catalogRemoveRoot(payload: { rootPath: string }): Promise<{ removed: boolean }>;
  catalogTouchScan(payload: { rootPath: string; fileCount: number }): Promise<{ root: CatalogRoot }>;
  catalogListScans(payload: { resumableOnly: true }): Promise<{ scans: CatalogScanRecord[] }>;
  catalogDismissScan(payload: { scanId: number }): Promise<unknown>;
  catalogIndexWalk(payload: object): Promise<IndexWalkReply>;
  scanFolder(payload: object): Promise<CatalogScanResult>;
  cancelScan(payload: { reason: string }): Promise<unknown>;
  catalogIndexScan(payload: object): Promise<unknown>;
  catalogStartAnalyzeDuplicates(payload: object): Promise<{ job: DuplicateAnalysisJob }>;
}

export const catalogLibraryApi: CatalogLibraryApi = catalogSidecarApi;

export type { ScanProgress };
