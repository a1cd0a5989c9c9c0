// The rules of the Cloud archive screen apart from its views: the records it
// reads, sizes, file-type facets, and the upload and pull lines.
import type { CatalogReply } from "../../sidecar";
import type { SaveTransfer } from "../model/save";

export type TamselCredential = CatalogReply<"tamsel_poll_pairing"> extends infer R ? (R extends { credential: infer C } ? C : never) : never;
export type TamselAlbum = CatalogReply<"tamsel_create_album">;
export type TamselOriginal = CatalogReply<"tamsel_list_originals">["originals"][number];
export type TamselPull = CatalogReply<"tamsel_get_pull">;
export type TamselAccount = CatalogReply<"tamsel_get_account">;
export type TamselPairing = CatalogReply<"tamsel_poll_pairing">;
/** A preserved file of the local archive. */
export type LocalArchiveItem = CatalogReply<"catalog_list_preserve_items">["items"][number];

export type FacetId = "all" | "photos" | "video" | "audio" | "documents";

export const ARCHIVE_FACETS: ReadonlyArray<{ id: FacetId; label: string; extensions: readonly string[] }> = [
  { id: "all", label: "All files", extensions: [] },
  { id: "photos", label: "Photos", extensions: ["jpg", "jpeg", "png", "gif", "webp", "heic", "tif", "tiff"] },
  { id: "video", label: "Video", extensions: ["mp4", "mov", "mkv", "avi", "webm", "m4v"] },
  { id: "audio", label: "Audio", extensions: ["mp3", "wav", "flac", "m4a", "aac", "ogg", "opus"] },
  { id: "documents", label: "Documents", extensions: ["pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "md"] },
];

export function facetOf(id: FacetId): (typeof ARCHIVE_FACETS)[number] {
  return ARCHIVE_FACETS.find((facet) => facet.id === id) ?? ARCHIVE_FACETS[0]!;
}

export const LOCAL_PAGE_SIZE = 200;
export const LOCAL_SEARCH_DELAY_MS = 250;
export const PAIRING_POLL_MS = 3_000;
export const PULL_FOLLOW_MS = 2_000;
export const UPLOAD_RUNNING_MS = 2_000;
export const UPLOAD_IDLE_MS = 10_000;
export const ALBUM_TITLE_MAX = 200;

const UNITS = ["KB", "MB", "GB", "TB"];

/** "<n> B" below 1,024 bytes; then KB to TB in steps of 1,024, one decimal below 10 and none from 10 up. */
export function formatArchiveSize(bytes: number | null | undefined): string {
  const value0 = typeof bytes === "number" && Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (value0 < 1024) return `${Math.round(value0)} B`;
  let value = value0 / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // 9.96 rounds to "10.0": from there on the rule for ten and up applies.
  const tenths = Math.round(value * 10) / 10;
  if (tenths < 10) return `${tenths.toFixed(1)} ${UNITS[unit]}`;
  const whole = Math.round(value);
  if (whole >= 1024 && unit < UNITS.length - 1) return `1.0 ${UNITS[unit + 1]}`;
  return `${whole} ${UNITS[unit]}`;
}

export function totalSize(items: ReadonlyArray<{ sizeBytes?: number | null }>): number {
  return items.reduce((sum, item) => sum + (typeof item.sizeBytes === "number" && item.sizeBytes > 0 ? item.sizeBytes : 0), 0);
}

/** The sentence under the card that tells where a restore stands. */
export function pullLine(pull: TamselPull): string {
  const state = `${pull.verified} of ${pull.total} files checked and saved in ${pull.destinationRoot}`;
  const error = pull.error ?? "";
  switch (pull.status) {
    case "running":
      return `Bringing files back: ${state}.`;
    case "waiting":
      return `Waiting for Tamsel to take ${pull.waiting} files out of deep storage. This can take hours; the app checks again by itself. ${state}.`;
    case "paused":
      return `Bringing files back is paused. ${error} ${state}.`;
    case "completed":
      return `Done: ${state}.`;
    default:
      return `${pull.failed} files could not be brought back. ${error} ${state}.`;
  }
}

export function pullIsMoving(pull: TamselPull | null): boolean {
  return pull !== null && (pull.status === "running" || pull.status === "waiting");
}

export function pullCanResume(pull: TamselPull | null): boolean {
  return pull !== null && (pull.status === "paused" || pull.status === "attention");
}

function toAlbum(job: SaveTransfer): boolean {
  return job.plan.destinations.some((destination) => destination.kind === "tamsel");
}

/** The upload line from the newest save jobs; null when no save to an album is running or stuck. */
export function uploadLine(jobs: readonly SaveTransfer[]): string | null {
  const uploads = jobs.filter(toAlbum);
  const running = uploads.find((job) => job.status === "running");
  if (running) {
    return `Uploading: ${running.verifiedFiles} of ${running.plan.selectedCount} files from ${running.plan.sourceRoot} are confirmed by Tamsel.`;
  }
  const paused = uploads.find((job) => job.status === "paused" && typeof job.error === "string" && job.error !== "");
  if (paused) return `A save to Tamsel is paused: ${paused.error} Resume it from Save files.`;
  return null;
}

export function originalState(original: TamselOriginal): "Archived" | "Uploading" {
  return original.status === "ready" ? "Archived" : "Uploading";
}

export function formatArchiveDate(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === "") return "N/A";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "N/A";
  return date.toLocaleDateString("en-US", { year: "numeric", month: "short", day: "numeric" });
}
