// The catalog commands the review screens send, as one interface so tests
// can hand in a stand-in.
import { catalogSidecarApi, onCatalogSidecarEvent, type CatalogReply } from "../../sidecar";
import type {
  CatalogInboxItem,
  CatalogPlanRow,
  CatalogPlanSummary,
  CatalogReviewData,
  CrossDriveGroup,
  IgnoredGroup,
  RevertReply,
} from "./reviewModel";

/** The answer of `apply_dedupe` and `apply_junk`. */
export interface RemovalReply {
  applied: number;
  failed: number;
  skipped: number;
  undoJournalPath: string | null;
  recoveryErrors: string[];
  irreversibleCount: number;
  /** The files it removed or moved. */
  appliedPaths?: string[];
}

export interface ApplyPlanReply {
  applied: number;
  failed: number;
  skipped: number;
  undoJournalPath: string | null;
  errors: string[];
}

export interface ApplyToolReply {
  ok: number;
  failed: number;
  skipped: number;
  undoJournalPath?: string | null;
  recoveryErrors?: string[];
  results?: { ok: boolean; path: string }[];
}

export interface PreserveItem {
  id: string;
  name: string;
  path: string;
  preserveStatus: string;
  online: boolean;
}
export interface PreserveCounts {
  preserved: number;
  skipped: number;
  undecided: number;
}

export interface CatalogReviewApi {
  catalogHydrateReview(payload: { status: "open" }): Promise<CatalogReviewData>;
  catalogListInbox(payload: object): Promise<{ items: CatalogInboxItem[]; total: number }>;
  catalogBuildPlan(payload: object): Promise<{ rows: CatalogPlanRow[]; summary: CatalogPlanSummary }>;
  catalogApplyPlan(payload: object): Promise<ApplyPlanReply>;
  applyDedupe(payload: object): Promise<RemovalReply>;
  applyJunk(payload: object): Promise<RemovalReply>;
  applyLoudness(payload: object): Promise<ApplyToolReply>;
  applyTrimSilence(payload: object): Promise<ApplyToolReply>;
  planRename(payload: object): Promise<CatalogReply<"plan_rename">>;
  applyRename(payload: object): Promise<CatalogReply<"apply_rename">>;
  applyMetadataFixes(payload: object): Promise<ApplyToolReply>;
  catalogMarkApplied(payload: { itemIds?: string[]; appliedPaths?: string[] }): Promise<unknown>;
  revertApplyJournal(payload: { journalPath: string }): Promise<RevertReply>;
  /** Undoes a rename's journal only. */
  revertRenameJournal(payload: { journalPath: string }): Promise<RevertReply>;
  catalogListDuplicateGroups(
    payload: object,
  ): Promise<CatalogReply<"catalog_list_duplicate_groups"> & { groups: CrossDriveGroup[] }>;
  catalogIgnoreDuplicate(payload: { fullHash: string; reason: string }): Promise<CatalogReply<"catalog_ignore_duplicate">>;
  catalogListIgnoredDuplicates(
    payload: object,
  ): Promise<CatalogReply<"catalog_list_ignored_duplicates"> & { groups: IgnoredGroup[] }>;
  catalogUnignoreDuplicate(payload: { fullHash: string }): Promise<CatalogReply<"catalog_unignore_duplicate">>;
  catalogListPreserveItems(payload: object): Promise<{ items: PreserveItem[]; total: number; counts: PreserveCounts }>;
  catalogSetPreserveMark(payload: { fileIds: string[]; status: "preserved" | "skipped" }): Promise<unknown>;
  /** Subscribes to a progress event; returns the unsubscribe function. */
  onEvent(event: string, handler: (payload: unknown) => void): () => void;
}

export const catalogReviewApi: CatalogReviewApi = {
  ...(catalogSidecarApi as unknown as Omit<CatalogReviewApi, "onEvent">),
  onEvent: (event, handler) => onCatalogSidecarEvent(event, handler),
};

/** Sends `catalog_mark_applied` only when there is something to mark. */
export async function markCatalogApplied(api: Pick<CatalogReviewApi, "catalogMarkApplied">, itemIds: string[], appliedPaths: string[]): Promise<void> {
  if (itemIds.length === 0 && appliedPaths.length === 0) return;
  await api.catalogMarkApplied({ ...(itemIds.length > 0 ? { itemIds } : {}), ...(appliedPaths.length > 0 ? { appliedPaths } : {}) });
}
