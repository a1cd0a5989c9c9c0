// The rules of the Save files screen, apart from its views: sizes, the
// rescue collection's name, destination targets, the figures and blockers
// the views show.
import type { CatalogReply } from "../../sidecar";

export type SaveInventory =
  CatalogReply<"catalog_start_save_inventory">["inventory"];
export type SaveTransfer = CatalogReply<"catalog_start_save_transfer">;
export type SavePlan = CatalogReply<"catalog_prepare_save_transfer">;
export type SaveFolderInspection = CatalogReply<"catalog_inspect_save_folder">;
export type SaveKind = "image" | "video" | "audio" | "document";
export type SaveCategoryId = "photos" | "videos" | "audio" | "documents";

export const SAVE_CATEGORIES: ReadonlyArray<{
  id: SaveCategoryId;
  kind: SaveKind;
  label: string;
}> = [
  { id: "photos", kind: "image", label: "Photos" },
  { id: "videos", kind: "video", label: "Videos" },
  { id: "audio", kind: "audio", label: "Audio" },
  { id: "documents", kind: "document", label: "Documents" },
];

export const MOST_SAVE_TARGETS = 8;
export const INVENTORY_POLL_MS = 1_000;
export const SAVE_JOBS_POLL_MS = 1_500;

const UNITS = ["KB", "MB", "GB", "TB", "PB"];

/** "Unknown", "<n> B", then KB to PB in steps of 1,024 with at most one decimal. */
export function formatSaveSize(
  bytes: number | null | undefined,
  locale = "en-US",
): string {
  if (
    bytes === null ||
    bytes === undefined ||
    !Number.isFinite(bytes) ||
    bytes < 0
  )
    return "Unknown";
  const format = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  if (bytes < 1024) return `${format.format(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${format.format(Math.round(value * 10) / 10)} ${UNITS[unit]}`;
}

function pathSegments(path: string): string[] {
  return path.split(/[\\/]/).filter((segment) => segment !== "");
}

/** "Rescued - <source name> - <UTC time>", a name that is also a folder name on every system. */
export function rescueCollectionName(sourcePath: string, now: Date): string {
  const segments = pathSegments(sourcePath.trim());
  const last = segments.at(-1) ?? "";
  const name = last.replace(/[<>:"/\\|?*]/g, "") || "Drive";
  const time = now
    .toISOString()
    .replace(/[:.]/g, "-")
    .replace("T", " ")
    .replace(/Z$/, "");
  return `Rescued - ${name} - ${time}`;
}

/** A remembered destination that is itself an earlier rescue's folder is not used again. */
export function usableRescueDestination(path: string): string {
  const segments = pathSegments(path);
  const last = segments.at(-1) ?? "";
  return last.startsWith("Rescued -") ? "" : path;
}

export interface SaveTarget extends SaveFolderInspection {
  selected: boolean;
}

export type AddTargetOutcome = { targets: SaveTarget[] } | { error: string };

/** Adds a chosen folder: the same folder (by identity) is replaced, a ninth is refused. */
export function addSaveTarget(
  targets: readonly SaveTarget[],
  inspection: SaveFolderInspection,
): AddTargetOutcome {
  if (
    inspection.availability !== "available" ||
    !inspection.directoryIdentity
  ) {
    return { error: "The destination is unavailable or cannot be identified." };
  }
  const added: SaveTarget = { ...inspection, selected: true };
  const index = targets.findIndex(
    (target) => target.directoryIdentity === inspection.directoryIdentity,
  );
  if (index >= 0)
    return {
      targets: targets.map((target, i) => (i === index ? added : target)),
    };
  if (targets.length >= MOST_SAVE_TARGETS)
    return { error: "Choose at most eight destinations." };
  return { targets: [...targets, added] };
}

export interface ResultFigures {
  selected: number;
  verified: number;
  failed: number;
  pending: number;
  percent: number;
  allSaved: boolean;
}

export function saveResultFigures(
  job: Pick<SaveTransfer, "verifiedFiles" | "failedCopies" | "plan">,
): ResultFigures {
  const selected = job.plan.selectedCount;
  const verified = job.verifiedFiles;
  const failed = Math.max(0, Math.min(selected - verified, job.failedCopies));
  const pending = Math.max(0, selected - verified - failed);
  const percent = Math.min(
    100,
    Math.round((verified / Math.max(1, selected)) * 100),
  );
  return {
    selected,
    verified,
    failed,
    pending,
    percent,
    allSaved: verified >= selected && failed === 0 && pending === 0,
  };
}

/** "Camera used for most photos here: <make> <model>.", the make left out when the model names it. */
export function cameraHintText(
  hints: SaveInventory["cameraHints"] | undefined,
): string | null {
  const hint = hints?.[0];
  if (!hint) return null;
  const make = hint.make.trim();
  const model = hint.model.trim();
  const named =
    make === "" || model.toLowerCase().startsWith(make.toLowerCase())
      ? model
      : `${make} ${model}`;
  return `Camera used for most photos here: ${named}.`;
}

export interface FileCheckFigures {
  state: "checking" | "paused" | "done";
  checked: number;
  total: number;
  attention: number;
}

export function fileCheckFigures(
  enrichment: SaveInventory["enrichment"],
): FileCheckFigures {
  const checked =
    enrichment.hashed + enrichment.changed + enrichment.unreadable;
  const state =
    enrichment.status === "running"
      ? "checking"
      : enrichment.pending > 0
        ? "paused"
        : "done";
  return {
    state,
    checked,
    total: checked + enrichment.pending,
    attention: enrichment.changed + enrichment.unreadable,
  };
}

/** The selected categories' files, less the review piles left out. */
export function selectedFigures(
  inventory: Pick<SaveInventory, "categories" | "reviewPile">,
  categories: readonly SaveCategoryId[],
  excludedPiles: readonly string[],
): { count: number; bytes: number } {
  const kinds = new Set(
    SAVE_CATEGORIES.filter((c) => categories.includes(c.id)).map((c) => c.kind),
  );
  let count = 0;
  let bytes = 0;
  for (const category of inventory.categories) {
    if (!kinds.has(category.category)) continue;
    count += category.count;
    bytes += category.bytes;
  }
  for (const pile of inventory.reviewPile) {
    if (!kinds.has(pile.category) || !excludedPiles.includes(pile.reason))
      continue;
    count -= pile.count;
    bytes -= pile.bytes;
  }
  return { count: Math.max(0, count), bytes: Math.max(0, bytes) };
}

export function coverageText(
  coverage: SaveInventory["coverage"] | null | undefined,
): string {
  if (!coverage) return "Coverage is not yet known.";
  if (coverage.unreadableCount > 0) {
    return `${coverage.unreadableCount} paths could not be scanned. Review the details before saving.`;
  }
  return "Media and documents found. App, system and development folders are left out automatically.";
}

export function hasCoverageGaps(
  inventory: Pick<SaveInventory, "coverage" | "status"> | null | undefined,
): boolean {
  return (
    !inventory?.coverage ||
    inventory.coverage.unreadableCount > 0 ||
    inventory.status !== "complete"
  );
}

export function planCoverageSummary(coverage: SavePlan["coverage"]): string {
  return `${coverage.unreadableCount} unreadable paths; ${coverage.skippedDirectoryCount} skipped folders; ${coverage.filteredFileCount} files outside media and documents.`;
}

export interface ReviewBlockerInput {
  inventory: Pick<
    SaveInventory,
    "coverage" | "status" | "error" | "enrichment"
  > | null;
  selectedCount: number;
  acknowledged: boolean;
  layout: "mirror" | "year-month";
}

/** The first reason the review step cannot go on to the destination, or null. */
export function reviewBlocker({
  inventory,
  selectedCount,
  acknowledged,
  layout,
}: ReviewBlockerInput): string | null {
  if (!inventory || inventory.status !== "complete") {
    return inventory?.error ?? "Finish scanning before choosing a destination.";
  }
  if (selectedCount <= 0) return "Choose at least one file to save.";
  if (hasCoverageGaps(inventory) && !acknowledged)
    return "Review what could not be read before continuing.";
  if (
    layout === "year-month" &&
    fileCheckFigures(inventory.enrichment).state !== "done"
  ) {
    return "Finish checking file dates before sorting by year and month.";
  }
  return null;
}

export interface DestinationBlockerInput {
  plan: Pick<SavePlan, "selectedCount" | "selectedBytes"> | null;
  gaps: boolean;
  acknowledged: boolean;
  targets: readonly SaveTarget[];
  album: boolean;
}

export function destinationBlocker({
  plan,
  gaps,
  acknowledged,
  targets,
  album,
}: DestinationBlockerInput): string | null {
  if (!plan) return "Choose a destination and wait for the reviewed plan.";
  if (plan.selectedCount <= 0) return "Choose at least one file to save.";
  if (gaps && !acknowledged)
    return "Review what could not be read before saving.";
  const selected = targets.filter((target) => target.selected);
  if (selected.length === 0 && !album)
    return "Choose at least one destination.";
  for (const target of selected) {
    if (
      target.availableBytes !== undefined &&
      target.availableBytes < plan.selectedBytes
    ) {
      return "There is not enough space on Save folder.";
    }
  }
  return null;
}
