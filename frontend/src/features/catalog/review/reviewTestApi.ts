// A stand-in catalog process for the review screens' tests.
import { catalogEventProblems, contractAnswerer, type CatalogCall } from "../../../test/catalogContract";
import type { CatalogReviewApi } from "./reviewApi";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each reply reads its own payload
export type Reply = unknown | ((payload: any) => unknown);

const METHODS: Record<string, string> = {
  catalogHydrateReview: "catalog_hydrate_review",
  catalogListInbox: "catalog_list_inbox",
  catalogBuildPlan: "catalog_build_plan",
  catalogApplyPlan: "catalog_apply_plan",
  applyDedupe: "apply_dedupe",
  applyJunk: "apply_junk",
  applyLoudness: "apply_loudness",
  applyTrimSilence: "apply_trim_silence",
  catalogMarkApplied: "catalog_mark_applied",
  revertApplyJournal: "revert_apply_journal",
  revertRenameJournal: "revert_rename_journal",
  catalogListDuplicateGroups: "catalog_list_duplicate_groups",
  catalogIgnoreDuplicate: "catalog_ignore_duplicate",
  catalogListIgnoredDuplicates: "catalog_list_ignored_duplicates",
  catalogUnignoreDuplicate: "catalog_unignore_duplicate",
  catalogListPreserveItems: "catalog_list_preserve_items",
  catalogSetPreserveMark: "catalog_set_preserve_mark",
  planRename: "plan_rename",
  applyRename: "apply_rename",
  applyMetadataFixes: "apply_metadata_fixes",
};

/** A stand-in catalog process whose answers are held to the module's contract. */
export function fakeReviewApi(replies: Record<string, Reply>) {
  const calls: CatalogCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const api: Record<string, unknown> = {
    onEvent: (event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  /** Sends an event, held to the contract, to whoever listens now. */
  const emit = (event: string, payload: unknown) => {
    const problems = catalogEventProblems(event, payload);
    if (problems.length > 0) throw new Error(`fake ${event} event breaks the contract: ${problems.join("; ")}`);
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  const listening = (event: string) => (listeners.get(event)?.size ?? 0) > 0;
  const send = contractAnswerer(replies, calls);
  for (const [method, command] of Object.entries(METHODS)) {
    api[method] = (payload: unknown) => send(command, payload);
  }
  return { api: api as unknown as CatalogReviewApi, calls, emit, listening };
}
