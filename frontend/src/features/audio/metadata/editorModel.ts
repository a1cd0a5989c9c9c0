// The tag editor's state that lives in the screen: which files are
// selected, which cells the person edited, which bulk operations are queued,
// and the texts that describe them. Pure functions, so the screen and its
// tests share one source of truth.

export const STANDARD_TAG_FIELDS = [
  "title",
  "artist",
  "album",
  "albumartist",
  "track",
  "disc",
  "date",
  "year",
  "genre",
  "comment",
  "composer",
  "copyright",
] as const;

export type SelectionMode = "all" | "none";

export interface Selection {
  mode: SelectionMode;
  exceptions: readonly string[];
}

/** File path → field → the edited text. */
export type CellOverlay = Record<string, Record<string, string>>;

export type TagOperation =
  | { kind: "set"; field: string; value: string }
  | { kind: "clear"; field: string }
  | { kind: "append"; field: string; value: string; separator: string }
  | { kind: "replace"; field: string; pattern: string; replacement: string; regex: boolean; caseInsensitive: boolean }
  | { kind: "case"; field: string; mode: "upper" | "lower" | "title" | "sentence" }
  | { kind: "trim"; field: string }
  | { kind: "collapseSpaces"; field: string }
  | { kind: "autoNumber"; field: "track" | "disc"; start: number; padTo: number; groupBy: "album" | "none" }
  | { kind: "fromTemplate"; field: string; template: string };

export interface OpsConfig {
  setOrClear: { enabled: boolean; fields: string[]; mode: "set" | "clear"; value: string };
  append: { enabled: boolean; fields: string[]; value: string; separator: string };
  findReplace: { enabled: boolean; fields: string[]; pattern: string; replacement: string; regex: boolean; caseInsensitive: boolean };
  capitalization: { enabled: boolean; fields: string[]; mode: "upper" | "lower" | "title" | "sentence" };
  cleanup: { enabled: boolean; fields: string[]; mode: "trim" | "collapse" };
  numbering: { enabled: boolean; field: "track" | "disc"; start: number; padTo: number; groupBy: "album" | "none" };
  template: { enabled: boolean; fields: string[]; template: string };
}

export function defaultOpsConfig(): OpsConfig {
  return {
    setOrClear: { enabled: false, fields: ["title"], mode: "set", value: "" },
    append: { enabled: false, fields: ["title"], value: "", separator: " " },
    findReplace: { enabled: false, fields: ["title"], pattern: "", replacement: "", regex: false, caseInsensitive: false },
    capitalization: { enabled: false, fields: ["title"], mode: "title" },
    cleanup: { enabled: false, fields: ["title"], mode: "trim" },
    numbering: { enabled: false, field: "track", start: 1, padTo: 2, groupBy: "album" },
    template: { enabled: false, fields: ["title"], template: "{artist} - {title}" },
  };
}

export function isSelected(selection: Selection, path: string): boolean {
  const excepted = selection.exceptions.includes(path);
  return selection.mode === "all" ? !excepted : excepted;
}

export function selectedCount(selection: Selection, total: number): number {
  return selection.mode === "all" ? Math.max(0, total - selection.exceptions.length) : selection.exceptions.length;
}

export function toggleRowSelected(selection: Selection, path: string): Selection {
  const exceptions = selection.exceptions.includes(path)
    ? selection.exceptions.filter((item) => item !== path)
    : [...selection.exceptions, path];
  return { mode: selection.mode, exceptions };
}

/** A cell is dirty when its edited text differs from the file's (empty when the file has none). */
export function isDirtyCell(overlay: CellOverlay, path: string, field: string, original: string | undefined): boolean {
  const edited = overlay[path]?.[field];
  return edited !== undefined && edited !== (original ?? "");
}

/** Sets one edit; an edit back to the file's value is dropped, so it is neither dirty nor unsaved. */
export function setCellValue(overlay: CellOverlay, path: string, field: string, value: string, original: string | undefined): CellOverlay {
  const next: CellOverlay = { ...overlay };
  const cells = { ...(next[path] ?? {}) };
  if (value === (original ?? "")) {
    delete cells[field];
  } else {
    cells[field] = value;
  }
  if (Object.keys(cells).length === 0) {
    delete next[path];
  } else {
    next[path] = cells;
  }
  return next;
}

export function editedFileCount(overlay: CellOverlay): number {
  return Object.values(overlay).filter((cells) => Object.keys(cells).length > 0).length;
}

export function cellEditCount(overlay: CellOverlay): number {
  return Object.values(overlay).reduce((sum, cells) => sum + Object.keys(cells).length, 0);
}

/** The tags of a row with the person's edits applied; an edit to empty text removes the tag. */
export function withEdits(tags: Record<string, string>, edits: Record<string, string> | undefined): Record<string, string> {
  const merged: Record<string, string> = { ...tags };
  for (const [field, value] of Object.entries(edits ?? {})) {
    if (value === "") {
      delete merged[field];
    } else {
      merged[field] = value;
    }
  }
  return merged;
}

export function enabledOperationCount(config: OpsConfig): number {
  return (Object.values(config) as { enabled: boolean }[]).filter((operation) => operation.enabled).length;
}

/** The queued operations: the enabled ones in table order, each over its chosen tags in their order. */
export function queuedOperations(config: OpsConfig): TagOperation[] {
  const ops: TagOperation[] = [];
  const { setOrClear, append, findReplace, capitalization, cleanup, numbering, template } = config;
  if (setOrClear.enabled) {
    for (const field of setOrClear.fields) {
      ops.push(setOrClear.mode === "set" ? { kind: "set", field, value: setOrClear.value } : { kind: "clear", field });
    }
  }
  if (append.enabled) {
    for (const field of append.fields) ops.push({ kind: "append", field, value: append.value, separator: append.separator });
  }
  if (findReplace.enabled) {
    for (const field of findReplace.fields) {
      ops.push({
        kind: "replace",
        field,
        pattern: findReplace.pattern,
        replacement: findReplace.replacement,
        regex: findReplace.regex,
        caseInsensitive: findReplace.caseInsensitive,
      });
    }
  }
  if (capitalization.enabled) {
    for (const field of capitalization.fields) ops.push({ kind: "case", field, mode: capitalization.mode });
  }
  if (cleanup.enabled) {
    for (const field of cleanup.fields) ops.push(cleanup.mode === "trim" ? { kind: "trim", field } : { kind: "collapseSpaces", field });
  }
  if (numbering.enabled) {
    ops.push({ kind: "autoNumber", field: numbering.field, start: numbering.start, padTo: numbering.padTo, groupBy: numbering.groupBy });
  }
  if (template.enabled) {
    for (const field of template.fields) ops.push({ kind: "fromTemplate", field, template: template.template });
  }
  return ops;
}

/** "Start at" takes a number, anything else is 1; "Minimum digits" anything else is 0. */
export function numberingInput(text: string, field: "start" | "padTo"): number {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value)) return field === "start" ? 1 : 0;
  return Math.max(0, Math.floor(value));
}

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

const NOTHING_QUEUED = "Include an operation or edit a cell, then review before writing.";
const NOTHING_SELECTED = "Select at least one file to review.";

/** The editor's hint under the table. */
export function editorHint(operations: number, edits: number, selected: number): string {
  if (operations === 0 && edits === 0) return NOTHING_QUEUED;
  if (operations > 0 && selected === 0) return NOTHING_SELECTED;
  if (operations > 0) {
    const parts = [plural(operations, "operation", "operations") + " enabled"];
    if (edits > 0) parts.push(plural(edits, "cell edit", "cell edits"));
    return `${parts.join(" plus ")}. Applies to ${plural(selected, "selected file", "selected files")}.`;
  }
  return `${plural(edits, "cell edit", "cell edits")}. Review before writing.`;
}

/** Why the review cannot be prepared, or null when it can. */
export function reviewRefusal(operations: number, edits: number, selected: number): string | null {
  if (operations === 0 && edits === 0) return NOTHING_QUEUED;
  if (operations > 0 && selected === 0) return NOTHING_SELECTED;
  return null;
}

export interface BadgeInput {
  total: number;
  visibleTotal: number;
  filtering: boolean;
  selected: number;
  unsaved: number;
  operations: number;
  scanned: number;
}

/** The header badges of the tag table, in their order. */
export function headerBadges(input: BadgeInput): string[] {
  const badges = [input.filtering ? `${input.visibleTotal} of ${input.total} files` : `${input.total} files`, `${input.selected} selected`];
  if (input.unsaved > 0) badges.push(`${input.unsaved} unsaved`);
  if (input.operations > 0) badges.push(plural(input.operations, "operation", "operations"));
  badges.push(input.scanned >= input.total ? "All tags loaded" : `Loading tags ${input.scanned}/${input.total}…`);
  return badges;
}

/** The bulk-edit tab's summary line. */
export function bulkSummary(operations: number, selected: number): string {
  return (
    `${plural(operations, "operation", "operations")} enabled. Applies to ${plural(selected, "selected file", "selected files")}. ` +
    "Operations run from top to bottom. Nothing has been written yet."
  );
}

/** The tag picker's button: "Choose tags…", the tag, up to three joined, else a count. */
export function tagPickerLabel(fields: readonly string[]): string {
  if (fields.length === 0) return "Choose tags…";
  if (fields.length <= 3) return fields.join(", ");
  return `${fields.length} tags`;
}

/** The status after a review was prepared. */
export function preparedStatus(changedFiles: number, changedCells: number): string {
  if (changedFiles === 0) return "Nothing would change. Nothing has been written yet.";
  return `Prepared ${changedFiles} file(s), ${changedCells} tag cell(s). Nothing has been written yet.`;
}

/**
 * Marks change previews stale: each edit, selection or operation change
 * moves the generation on, and an answer prepared under an older one is
 * closed and ignored.
 */
export class PreviewGeneration {
  private current = 0;

  next(): number {
    this.current += 1;
    return this.current;
  }

  isCurrent(generation: number): boolean {
    return generation === this.current;
  }
}
