// How one audio result row reads: the sentence for what happened, and the
// badges that flag what the final check or the metadata comparison found.

import type { AudioMetadataDiff, AudioResultRow as SentResultRow, AudioValidationCheck } from "../../sidecar";

export type ValidationCheck = AudioValidationCheck;
export type MetadataDiff = AudioMetadataDiff;

/**
 * A result row as the screen reads it: what the module sends, with the fields
 * a saved, cancelled or restored row may lack left optional.
 */
export type AudioResultRow = Pick<SentResultRow, "id" | "inputFile" | "outputFile" | "outputFormat" | "status"> &
  Partial<Pick<SentResultRow, "detail" | "quarantinedOutputFile" | "validation" | "metadataDiff" | "compression">>;

export const CHECK_BADGES: Record<string, string> = {
  "file-size-positive": "Empty output",
  "codec-matches-format": "Wrong codec",
  "decodable-header": "Invalid output file",
  "duration-within-tolerance": "Length mismatch",
  "metadata-policy-respected": "Metadata missing",
  "loop-tags-survived": "Loop points missing",
  "cover-art-policy-respected": "Cover art missing",
};

function stripCustom(field: string): string {
  return field.replace(/^custom:/i, "");
}

export function isLoopField(field: string): boolean {
  const bare = stripCustom(field).replace(/[_-]/g, "").toLowerCase();
  return bare === "loopstart" || bare === "looplength" || bare === "loopend";
}

export function fieldDisplayName(field: string): string {
  const name = stripCustom(field);
  const bare = name.replace(/[_-]/g, "").toLowerCase();
  if (bare === "loopstart") return "loop start (LOOPSTART)";
  if (bare === "looplength") return "loop length (LOOPLENGTH)";
  if (bare === "loopend") return "loop end";
  return name.replace(/_/g, " ");
}

export function joinList(items: readonly string[]): string {
  if (items.length <= 1) return items[0] ?? "";
  if (items.length === 2) return `${items[0]} and ${items[1]}`;
  return `${items.slice(0, -1).join(", ")}, and ${items[items.length - 1]}`;
}

function droppedFields(detail: string | undefined): string[] {
  if (!detail || !detail.startsWith("unexpected drops:")) return [];
  return detail
    .slice("unexpected drops:".length)
    .split(",")
    .map((item) => item.trim())
    .filter((item) => item !== "" && !item.startsWith("(+"));
}

function failedChecks(row: AudioResultRow): ValidationCheck[] {
  return row.validation?.checks?.filter((check) => !check.ok) ?? [];
}

function fromChecks(row: AudioResultRow): string | undefined {
  const failed = failedChecks(row);
  if (failed.length === 0) return undefined;
  const state = row.status === "completed" ? "saved" : "not saved";
  const tail = row.status === "completed" ? "" : " The original file was left unchanged.";
  const named = (name: string) => failed.find((check) => check.name === name);
  const metadata = named("metadata-policy-respected");
  const loop = named("loop-tags-survived");
  if (metadata || loop) {
    const fields = droppedFields(metadata?.detail);
    if (loop || fields.some(isLoopField)) return `The converted file was ${state} because its loop points were lost during conversion.${tail}`;
    if (fields.length > 0) {
      return `The converted file was ${state} because this metadata was missing after conversion: ${joinList(fields.map(fieldDisplayName))}.${tail}`;
    }
    return `The converted file was ${state} because metadata that should have been kept was missing after conversion.${tail}`;
  }
  const reasons: Record<string, string> = {
    "file-size-positive": "it was empty (0 bytes). The original may be unreadable.",
    "codec-matches-format": "it used the wrong audio codec for the format you chose.",
    "decodable-header": "it is not a valid file for the format you chose. The original may be damaged, or you may need a different output format.",
    "duration-within-tolerance": "its length did not match the original closely enough.",
    "cover-art-policy-respected": "embedded cover art did not match the selected format settings.",
  };
  for (const [name, reason] of Object.entries(reasons)) {
    if (named(name)) return `The converted file was ${state} because ${reason}${tail}`;
  }
  return undefined;
}

const NOT_SAVED = "The converted file was not saved because";

function fromDetail(detail: string): string | undefined {
  const lower = detail.toLowerCase();
  const safetyPrefix = "converted file rejected by final safety check:";
  if (lower.startsWith(safetyPrefix)) {
    const reason = lower.slice(safetyPrefix.length).trim().replace(/\.$/, "");
    if (reason.includes("could not be opened as the selected format")) {
      return `${NOT_SAVED} it is not a valid file for the format you chose. The original may be damaged, or you may need a different output format.`;
    }
    if (reason.includes("loop points")) return `${NOT_SAVED} its loop points were lost during conversion.`;
    if (reason.includes("empty")) return `${NOT_SAVED} it was empty (0 bytes).`;
    if (reason.includes("audio codec")) return `${NOT_SAVED} it used the wrong audio codec for the format you chose.`;
    if (reason.includes("length did not match")) return `${NOT_SAVED} its length did not match the original closely enough.`;
    return `${NOT_SAVED} it did not pass our quality check.`;
  }
  if (lower.startsWith("failed to commit output:")) {
    if (lower.includes("enoent") || lower.includes("no such file or directory")) {
      return `${NOT_SAVED} the output folder is missing, was moved, or is on a drive that disconnected. Check that the destination folder still exists and try again.`;
    }
    if (["eacces", "eperm", "permission denied", "access is denied"].some((word) => lower.includes(word))) {
      return `${NOT_SAVED} the system did not allow writing to the output folder. Check the folder's permissions.`;
    }
    if (lower.includes("no space") || lower.includes("enospc")) return `${NOT_SAVED} there is not enough disk space on the output drive.`;
    return `${NOT_SAVED} it could not be written to disk.`;
  }
  if (detail.startsWith("Failed to create output directory:")) {
    return "Could not create the output folder. Check that the path exists and you have permission to write there.";
  }
  if (detail.startsWith("Output rejected by validation gate:")) return `${NOT_SAVED} it did not pass our quality check.`;
  return undefined;
}

/** How the audio module begins the detail of a file it converted although FFmpeg reported damaged or missing source data. */
export const SOURCE_DAMAGE_PREFIX = "Converted with a warning:";

const hasSourceDamage = (row: AudioResultRow): boolean => row.status === "completed" && (row.detail ?? "").trim().startsWith(SOURCE_DAMAGE_PREFIX);

export function resultWording(row: AudioResultRow): string {
  const checks = fromChecks(row);
  if (checks) return checks;
  const detail = (row.detail ?? "").trim();
  const worded = detail ? fromDetail(detail) : undefined;
  if (worded) return worded;
  if (detail) return detail;
  if (row.status === "completed") return "Conversion completed successfully.";
  if (row.status === "failed") return "The conversion failed.";
  return "The file was queued but never started.";
}

export const QUARANTINE_NOTE = "The rejected output was moved to quarantine instead of being saved as the final file.";

export interface ResultBadge {
  label: string;
  tone: "warning" | "info";
}

export function resultBadges(row: AudioResultRow): ResultBadge[] {
  if (row.validation && !row.validation.ok) {
    const labels: string[] = [];
    for (const check of failedChecks(row)) {
      let label = CHECK_BADGES[check.name];
      if (check.name === "metadata-policy-respected" && droppedFields(check.detail).some(isLoopField)) label = "Loop points missing";
      if (label && !labels.includes(label)) labels.push(label);
    }
    return [{ label: labels.length > 0 ? joinList(labels) : "Final check failed", tone: "warning" }];
  }
  const diff = row.metadataDiff;
  if (!diff) return [];
  const badges: ResultBadge[] = [];
  if (diff.hasUnexpectedLoss) {
    const fields = (diff.entries ?? []).filter((entry) => entry.status === "dropped-unexpected").map((entry) => fieldDisplayName(entry.field));
    badges.push({ label: fields.length > 0 ? `Metadata missing: ${joinList(fields.slice(0, 3))}` : "Metadata missing: fields dropped", tone: "warning" });
  }
  if (diff.coverArt === "stripped-unexpected") badges.push({ label: "Cover art stripped", tone: "warning" });
  if (diff.coverArt === "stripped-by-policy") badges.push({ label: "Cover art stripped (policy)", tone: "info" });
  if (diff.loop === "dropped-unexpected") badges.push({ label: "Loop tags dropped", tone: "warning" });
  if (diff.loop === "transformed") badges.push({ label: "Loop tags transformed", tone: "info" });
  const dropped = diff.summary?.dropped ?? 0;
  if (dropped > 0 && !diff.hasUnexpectedLoss) {
    badges.push({ label: `${dropped} ${dropped === 1 ? "field" : "fields"} dropped (policy)`, tone: "info" });
  }
  const transformed = diff.summary?.transformed ?? 0;
  if (transformed > 0) badges.push({ label: `${transformed} ${transformed === 1 ? "field" : "fields"} transformed`, tone: "info" });
  return badges;
}

export type AudioStatusLook = "warning" | "success" | "destructive" | "muted";

export function resultStatusPresentation(row: AudioResultRow): { label: string; look: AudioStatusLook } {
  if (row.status === "completed") {
    return (row.validation && !row.validation.ok) || hasSourceDamage(row) ? { label: "Saved with warning", look: "warning" } : { label: "Completed", look: "success" };
  }
  if (row.status === "failed") return { label: "Failed", look: "destructive" };
  return { label: "Not started", look: "muted" };
}
