import type { SourceEntry } from "./paths";

const COUNT_FORMAT = new Intl.NumberFormat("en-US");

/** Every count in the suite is grouped the en-US way, whatever the locale. */
export function formatCount(value: number): string {
  return COUNT_FORMAT.format(value);
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatBytes(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${Math.round(bytes / KB)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}

/** Inserts "-copy(n)" before the last extension, or appends it when the name has none. */
export function copyName(name: string, n = 1): string {
  const suffix = `-copy(${n})`;
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot) : "";
  if (!extension || /[\\/]/.test(extension)) return `${name}${suffix}`;
  return `${name.slice(0, dot)}${suffix}${extension}`;
}

function plural(count: number, singular: string, pluralForm = `${singular}s`): string {
  return count === 1 ? singular : pluralForm;
}

export function etaText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return "Calculating...";
  if (seconds < 60) {
    const n = Math.max(1, Math.round(seconds));
    return `About ${n} ${plural(n, "second")} left`;
  }
  const minutes = Math.round(seconds / 60);
  return `About ${minutes} ${plural(minutes, "minute")} left`;
}

export function selectionSummary(entries: readonly SourceEntry[]): string {
  if (entries.length === 0) return "No files selected";
  const files = entries.filter((entry) => entry.kind === "file").length;
  const folders = entries.length - files;
  const parts: string[] = [];
  if (files > 0) parts.push(`${formatCount(files)} ${plural(files, "file")}`);
  if (folders > 0) parts.push(`${formatCount(folders)} ${plural(folders, "folder")}`);
  return `Selected: ${parts.join(" + ")}`;
}

export interface Nouns {
  singular: string;
  plural: string;
}

export function convertButtonLabel(
  count: number,
  t: (key: string, params?: Record<string, string | number>) => string,
  nouns: Nouns = { singular: "file", plural: "files" },
): string {
  if (count <= 0) return t("convert.convertAll", { noun: nouns.plural });
  return t("convert.convertCount", { count: formatCount(count), noun: count === 1 ? nouns.singular : nouns.plural });
}
