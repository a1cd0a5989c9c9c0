import { formatCount } from "../../../lib/text";
import { isRecord, isWholeNumber, refusal, type AutomationAnswer, type AutomationApiRequest } from "./request";

// What the review window shows for a request that waits for the person's
// word: built from the module's own preview, so it names exactly the files
// and settings the start will use.

export interface AppConfirmationReview {
  title: string;
  summary: string;
  facts: { label: string; value: string }[];
  itemsLabel: string;
  items: string[];
  actionLabel: string;
  /** The host's confirmation id. */
  id: string;
  expires: number;
}

export type ReviewContents = Omit<AppConfirmationReview, "id" | "expires">;

/** A count and its noun, singular for exactly one. */
export function counted(count: number, singular: string, plural = `${singular}s`): string {
  return `${formatCount(count)} ${count === 1 ? singular : plural}`;
}

const strings = (value: unknown): value is string[] => Array.isArray(value) && value.every((item) => typeof item === "string");

const JOB_NOUNS: Record<string, [string, string]> = {
  audio: ["audio file", "audio files"],
  image: ["image", "images"],
  video: ["video file", "video files"],
};

/** The review of a job start from the module's `/jobs/preview` answer, or the refusal to show it. */
export function jobReview(request: AutomationApiRequest, preview: unknown): ReviewContents | AutomationAnswer {
  const invalid = refusal("INVALID_API_RESPONSE");
  if (!isRecord(preview) || !isWholeNumber(preview.inputCount, 1) || !isWholeNumber(preview.outputCount, 1)) return invalid;
  const { inputCount, outputCount, files, request: planned } = preview;
  if (!Array.isArray(files) || files.length === 0 || files.length !== inputCount) return invalid;
  const listed: { input: string; outputs: string[] }[] = [];
  for (const file of files as unknown[]) {
    if (!isRecord(file) || typeof file.input !== "string" || !strings(file.outputs)) return invalid;
    listed.push({ input: file.input, outputs: file.outputs });
  }
  if (!isRecord(planned) || typeof planned.outputDirectory !== "string") return invalid;
  if (planned.presetId !== undefined && typeof planned.presetId !== "string") return invalid;
  const options = planned.options;
  if (!isRecord(options) || options.overwrite !== false) return invalid;
  if (options.preserveMetadata !== undefined && typeof options.preserveMetadata !== "boolean") return invalid;
  let formats: string[] = [];
  if (planned.operations !== undefined) {
    const outputs = isRecord(planned.operations) ? planned.operations.outputs : undefined;
    if (outputs !== undefined) {
      if (!Array.isArray(outputs) || !outputs.every((output) => isRecord(output) && typeof output.format === "string")) return invalid;
      formats = outputs.map((output) => (output as { format: string }).format);
    }
  }
  const nouns = JOB_NOUNS[request.mediaType];
  if (!nouns) return invalid;

  const settings =
    typeof planned.presetId === "string"
      ? `Saved preset ${planned.presetId}`
      : formats.length > 0
        ? `Format ${formats.join(", ")} with Norvo's default quality`
        : "N/A";
  const metadata =
    request.mediaType === "audio"
      ? options.preserveMetadata === true
        ? "Supported tags are kept. Some container-specific metadata may be omitted."
        : "Text tags are removed. Embedded artwork may remain."
      : "Removed from the new files.";
  return {
    title: `Convert ${counted(inputCount, nouns[0], nouns[1])}?`,
    summary: `Your AI assistant asked Norvo to create ${counted(outputCount, "new file")} from exactly these ${counted(inputCount, "selected file")}. Nothing has started yet.`,
    facts: [
      { label: "Output folder", value: planned.outputDirectory },
      { label: "Settings", value: settings },
      { label: "Metadata", value: metadata },
      { label: "Existing files", value: "Never replaced. Source files are kept. Completed files remain if you cancel later." },
    ],
    itemsLabel: `All ${counted(inputCount, "file")} and their new outputs`,
    items: listed.map((file) => `${file.input} -> ${file.outputs.join(", ")}`),
    actionLabel: `Convert ${counted(inputCount, "file")}`,
  };
}

const APPLY_ACTIONS = new Set(["apply-rename", "apply-undo", "apply-scan", "apply-run", "apply-enabled"]);

function watchLabel(watch: unknown): string {
  if (!isRecord(watch)) return "this watch";
  const name = typeof watch.name === "string" && watch.name ? watch.name : typeof watch.id === "string" ? watch.id : undefined;
  return name === undefined ? "this watch" : `watch "${name}"`;
}

/** The review of a reviewed operation from the prepare answer kept for its plan, or the refusal to show it. */
export function applyReview(action: string, prepared: unknown): ReviewContents | AutomationAnswer {
  const data = isRecord(prepared) ? prepared : {};
  let items: string[];
  const rows = Array.isArray(data.rows) ? data.rows.filter((row) => !(isRecord(row) && row.changed === false)) : undefined;
  if (Array.isArray(data.rows)) {
    if (data.rows.some((row) => isRecord(row) && typeof row.warning === "string" && row.warning !== "")) return refusal("RESOLVE_WARNINGS_FIRST");
    items = (rows ?? []).map((row) => (isRecord(row) ? `${String(row.inputPath)} -> ${String(row.outputPath)}` : String(row)));
  } else if (Array.isArray(data.candidates)) {
    items = data.candidates.map((candidate) => (isRecord(candidate) ? String(candidate.path) : String(candidate)));
  } else if (Array.isArray(data.files)) {
    items = data.files.map((file) => (typeof file === "string" ? file : isRecord(file) && typeof file.path === "string" ? file.path : JSON.stringify(file)));
  } else {
    items = [];
  }
  const unresolved = data.unresolvedCollisions;
  if ((Array.isArray(unresolved) && unresolved.length > 0) || (typeof unresolved === "number" && unresolved > 0) || unresolved === true) {
    return refusal("RESOLVE_WARNINGS_FIRST");
  }
  if (!isWholeNumber(data.affectedCount) || !APPLY_ACTIONS.has(action)) return refusal("INVALID_API_RESPONSE");
  const n = data.affectedCount;
  const label = watchLabel(data.watch);
  const titles: Record<string, string> = {
    "apply-rename": `Rename ${counted(n, "file")}?`,
    "apply-undo": `Undo ${counted(n, "rename")}?`,
    "apply-scan": `Analyze ${counted(n, "file")} in Catalog?`,
    "apply-run": `Run ${label} on ${counted(n, "file")}?`,
    "apply-enabled": `Change ${label}?`,
  };
  const facts: { label: string; value: string }[] = [];
  if (typeof data.operation === "string") facts.push({ label: "Operation", value: data.operation });
  if (isRecord(data.watch)) facts.push({ label: "Watch", value: label });
  facts.push({ label: "Affected items", value: formatCount(n) });
  if (typeof data.effects === "string") facts.push({ label: "Effects", value: data.effects });
  return {
    title: titles[action]!,
    summary: "Your AI assistant asked Norvo to apply this reviewed operation. These changes are durable. Nothing has been applied yet.",
    facts,
    itemsLabel: items.length > 0 ? `All ${counted(items.length, "item")}` : "No individual items",
    items,
    actionLabel: action === "apply-enabled" ? "Apply watch change" : `Apply to ${counted(n, "item")}`,
  };
}
