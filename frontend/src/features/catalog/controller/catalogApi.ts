// The catalog commands the library and Discover screens send, as one
// interface so tests can hand in a stand-in.
import { catalogSidecarApi } from "../../sidecar";
import type { CatalogScanResult, ScanProgress } from "../model/discover";

export interface CatalogRoot {
  id: string;
  label: string;
  rootPath: string;
  registeredAt: number;
  lastSeenAt: number;
  fileCount: number;
  online?: boolean;
  lastScanAt: number | null;
}

export interface CatalogScanRecord {
  id: number;
  phase: string;
  rootPaths: string[];
  filesSeen: number;
  lastDir?: string;
}

export interface IndexWalkReply {
  cancelled: boolean;
  scanId?: number;
  filesIndexed: number;
  filesIndexedByRoot: Record<string, number>;
  truncated: boolean;
}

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
  catalogAnalyzeDuplicates(payload: object): Promise<unknown>;
}

export const catalogLibraryApi: CatalogLibraryApi = catalogSidecarApi;

export type { ScanProgress };
