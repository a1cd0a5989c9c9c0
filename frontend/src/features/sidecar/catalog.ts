import { getCatalogSidecarClient } from "./createSidecarClient";
import type { SidecarEventHandler } from "./spawnSidecarClient";

// The catalog module's commands, in the module's own order.
export const CATALOG_COMMANDS = [
  "get_capabilities",
  "scan_folder",
  "cancel_scan",
  "apply_dedupe",
  "apply_junk",
  "apply_loudness",
  "apply_trim_silence",
  "plan_rename",
  "apply_rename",
  "revert_rename_journal",
  "revert_apply_journal",
  "catalog_list_roots",
  "catalog_register_root",
  "catalog_remove_root",
  "catalog_touch_scan",
  "catalog_index_scan",
  "catalog_analyze_duplicates",
  "catalog_list_inbox",
  "catalog_build_plan",
  "catalog_mark_applied",
  "catalog_ignore_duplicate",
  "catalog_list_duplicate_groups",
  "catalog_apply_plan",
  "catalog_hydrate_review",
  "catalog_list_scans",
  "catalog_dismiss_scan",
  "catalog_search_files",
  "catalog_naming_proposals",
  "catalog_index_walk",
  "catalog_inspect_save_folder",
  "catalog_prepare_save_transfer",
  "catalog_start_save_transfer",
  "catalog_get_save_transfer",
  "catalog_list_save_transfers",
  "catalog_pause_save_transfer",
  "catalog_list_save_attempts",
  "catalog_start_save_inventory",
  "catalog_list_save_artifacts",
  "catalog_get_save_inventory",
  "catalog_cancel_save_inventory",
  "catalog_list_save_inventory_files",
  "catalog_check_save_inventory_files",
  "catalog_set_save_inventory_label",
  "catalog_list_save_inventories",
  "tamsel_set_session",
  "tamsel_start_pairing",
  "tamsel_poll_pairing",
  "tamsel_cancel_pairing",
  "tamsel_get_account",
  "tamsel_disconnect",
  "tamsel_list_albums",
  "tamsel_create_album",
  "tamsel_list_originals",
  "tamsel_start_pull",
  "tamsel_get_pull",
  "tamsel_list_pull_items",
  "tamsel_pause_pull",
  "tamsel_resume_pull",
  "catalog_find_save_duplicates",
  "catalog_start_analyze_duplicates",
  "catalog_get_analysis_job",
  "catalog_list_ignored_duplicates",
  "catalog_unignore_duplicate",
  "catalog_list_preserve_items",
  "catalog_set_preserve_mark",
  "apply_metadata_fixes",
  "picture_model_status",
  "picture_install_model",
  "picture_start_analysis",
  "picture_cancel_analysis",
  "picture_get_analysis_job",
  "picture_list_collections",
  "picture_list_items",
  "picture_semantic_search",
  "picture_set_labels",
  "picture_save_collection",
  "picture_build_copy_plan",
  "picture_apply_copy_plan",
  "picture_get_copy_job",
  "picture_undo_copy",
  "picture_reset_personalization",
] as const;

export type CatalogCommand = (typeof CATALOG_COMMANDS)[number];

type CamelCase<S extends string> = S extends `${infer Head}_${infer Tail}` ? `${Head}${Capitalize<CamelCase<Tail>>}` : S;

// The save commands drop their "catalog" prefix; the archive commands put
// the service's name after the verb ("tamsel_get_account" is getTamselAccount).
type CatalogMethodName<C extends string> = C extends `catalog_${infer Rest}`
  ? CamelCase<Rest> extends `${string}Save${string}`
    ? CamelCase<Rest>
    : CamelCase<C>
  : C extends `tamsel_${infer Verb}_${infer Rest}`
    ? `${Verb}Tamsel${Capitalize<CamelCase<Rest>>}`
    : C extends `tamsel_${infer Verb}`
      ? `${Verb}Tamsel`
      : CamelCase<C>;

export function catalogMethodName(command: CatalogCommand): string {
  const camel = (text: string): string => text.replace(/_([a-z])/g, (_whole, letter: string) => letter.toUpperCase());
  if (command.startsWith("catalog_") && command.includes("_save_")) return camel(command.slice("catalog_".length));
  if (command.startsWith("tamsel_")) {
    const [verb, ...rest] = command.slice("tamsel_".length).split("_");
    const tail = rest.map((word) => word.charAt(0).toUpperCase() + word.slice(1)).join("");
    return `${verb}Tamsel${tail}`;
  }
  return camel(command);
}

export type CatalogSidecarApi = {
  [C in CatalogCommand as CatalogMethodName<C>]: <T = unknown>(payload?: unknown) => Promise<T>;
};

const EMPTY_OBJECT_METHODS = new Set([
  "pictureModelStatus",
  "pictureCancelAnalysis",
  "pictureGetAnalysisJob",
  "pictureListCollections",
  "pictureListItems",
  "pictureGetCopyJob",
  "pictureResetPersonalization",
]);

function buildCatalogApi(): CatalogSidecarApi {
  const api: Record<string, (payload?: unknown) => Promise<unknown>> = {};
  for (const command of CATALOG_COMMANDS) {
    const name = catalogMethodName(command);
    api[name] = (payload?: unknown) =>
      getCatalogSidecarClient().send(command, payload === undefined && EMPTY_OBJECT_METHODS.has(name) ? {} : payload);
  }
  return api as unknown as CatalogSidecarApi;
}

/** One method per catalog command, each sent through the catalog's client. */
export const catalogSidecarApi: CatalogSidecarApi = buildCatalogApi();

export function onCatalogSidecarEvent(event: string, handler: SidecarEventHandler): () => void {
  return getCatalogSidecarClient().on(event, handler);
}
