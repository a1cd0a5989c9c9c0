import { folderKey, parentDir, type SourceEntry } from "../../../lib/paths";
import { formatCount } from "../../../lib/text";
import { classifyErrorText } from "../../sidecar";

// What the one-click Optimize for Web screen says: its button, the folder
// note, the results' heading and subtitle, and how much the copies saved.

export const WEB_TITLE = "Optimize for Web";
export const WEB_SUBTITLE =
  "WebP at quality 80. Long edge capped at 1920 (never upscaled). Copies only: originals stay put. Need custom formats? Use Convert.";
export const WEB_FOLDER_NOTE =
  'Saves new WebP copies in an "optimized" folder next to your originals. Originals are not changed.';
export const WEB_EMPTY_HINT =
  "Drop images or a folder. Outputs go in an optimized subfolder; originals stay put.";
export const WEB_NO_FOLDER_HINT =
  "Add images so Norvo Picture can choose an optimized folder. Originals stay put.";
export const WEB_PROGRESS_TITLE = "Optimizing your images…";

/** The one-click button: the operation's name until a supported file is there, then the count. */
export function webRunLabel(supported: number): string {
  if (supported <= 0) return WEB_TITLE;
  return supported === 1
    ? "Optimize 1 image"
    : `Optimize ${formatCount(supported)} images`;
}

/** How many different folders the sources lie in: folder entries themselves, files by their parent. */
export function sourcePlaceCount(entries: readonly SourceEntry[]): number {
  return new Set(
    entries.map((entry) =>
      folderKey(entry.kind === "folder" ? entry.path : parentDir(entry.path)),
    ),
  ).size;
}

/** The warning that everything goes under the first place's folder, when the sources lie in several. */
export function webPlacesNote(entries: readonly SourceEntry[]): string | null {
  const places = sourcePlaceCount(entries);
  if (places < 2) return null;
  return `You added images from ${formatCount(places)} places. Everything saves under the first place's optimized folder. Add one folder at a time if you want separate optimized folders.`;
}

export interface WebOutcomeInput {
  completed: number;
  failed: number;
  notStarted: number;
  skipped: number;
  dryRun: boolean;
  cancelled: boolean;
  /** The run's error text (the person's wording), when it stopped early. */
  runtimeError: string | null;
}

// Every wording of a module process that ended or lost its pipes names the background helper.
const HELPER_ENDED = /background helper/i;

export function webResultHeading(input: WebOutcomeInput): string {
  if (input.dryRun) return "Dry run complete";
  if (input.cancelled) return "Optimization cancelled";
  if (input.runtimeError) {
    const kind = classifyErrorText(input.runtimeError);
    if (kind === "cancel") return "Optimization cancelled";
    if (HELPER_ENDED.test(input.runtimeError))
      return "Stopped - background helper ended";
    if (kind === "disk-space") return "Stopped early - out of disk space";
    if (kind === "permission") return "Stopped early - permission denied";
    return "Stopped early";
  }
  if (input.failed > 0) return "Done - with some issues";
  if (input.completed === 0) return "Nothing was optimized";
  return "All done!";
}

export function webResultSubtitle(
  input: Pick<
    WebOutcomeInput,
    "completed" | "failed" | "notStarted" | "skipped"
  >,
): string {
  if (input.completed + input.failed + input.notStarted + input.skipped === 0) {
    return "Finished without writing any optimized copies. If no reason is shown below, this is a bug - please report it.";
  }
  let text = `${formatCount(input.completed)} optimized`;
  if (input.failed > 0) text += ` · ${formatCount(input.failed)} failed`;
  if (input.notStarted > 0)
    text += ` · ${formatCount(input.notStarted)} not started`;
  if (input.skipped > 0) text += ` · ${formatCount(input.skipped)} skipped`;
  return text;
}

/** A byte count as the savings lines show it. */
export function webSizeText(bytes: number): string {
  if (bytes < 1024) return `${formatCount(Math.round(bytes))} B`;
  if (bytes < 1_048_576) return `${formatCount(Math.round(bytes / 1024))} KB`;
  if (bytes < 1_073_741_824) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${(bytes / 1_073_741_824).toFixed(2)} GB`;
}

/** "<in> → <out>" and "Saved <p>%"; null when the run reported no bytes read. A larger output saves 0%. */
export function webSavingsLines(
  totalIn: number | undefined,
  totalOut: number | undefined,
): [string, string] | null {
  if (
    typeof totalIn !== "number" ||
    !(totalIn > 0) ||
    typeof totalOut !== "number" ||
    !Number.isFinite(totalOut)
  )
    return null;
  const percent = Math.round(100 * Math.max(0, (totalIn - totalOut) / totalIn));
  return [
    `${webSizeText(totalIn)} → ${webSizeText(totalOut)}`,
    `Saved ${percent}%`,
  ];
}
