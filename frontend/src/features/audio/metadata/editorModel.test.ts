import { describe, expect, it } from "vitest";

import {
  bulkSummary,
  defaultOpsConfig,
  editedFileCount,
  editorHint,
  headerBadges,
  isDirtyCell,
  isSelected,
  numberingInput,
  preparedStatus,
  PreviewGeneration,
  queuedOperations,
  selectedCount,
  setCellValue,
  tagPickerLabel,
  toggleRowSelected,
  withEdits,
  type OpsConfig,
} from "./editorModel";

describe("selection", () => {
  it.each([
    { mode: "all" as const, exceptions: [], total: 30, count: 30, aSelected: true },
    { mode: "all" as const, exceptions: ["/a"], total: 30, count: 29, aSelected: false },
    { mode: "none" as const, exceptions: [], total: 30, count: 0, aSelected: false },
    { mode: "none" as const, exceptions: ["/a", "/b"], total: 30, count: 2, aSelected: true },
  ])("$mode with $exceptions.length exception(s) selects $count", ({ mode, exceptions, total, count, aSelected }) => {
    expect(selectedCount({ mode, exceptions }, total)).toBe(count);
    expect(isSelected({ mode, exceptions }, "/a")).toBe(aSelected);
  });

  it("toggling a row twice returns to where it was", () => {
    const once = toggleRowSelected({ mode: "all", exceptions: [] }, "/a");
    expect(isSelected(once, "/a")).toBe(false);
    expect(toggleRowSelected(once, "/a")).toEqual({ mode: "all", exceptions: [] });
  });
});

describe("cell edits", () => {
  it("an edit back to the file's value is neither dirty nor unsaved", () => {
    let overlay = setCellValue({}, "/a.flac", "title", "New", "Old");
    expect(isDirtyCell(overlay, "/a.flac", "title", "Old")).toBe(true);
    expect(editedFileCount(overlay)).toBe(1);
    overlay = setCellValue(overlay, "/a.flac", "title", "Old", "Old");
    expect(isDirtyCell(overlay, "/a.flac", "title", "Old")).toBe(false);
    expect(editedFileCount(overlay)).toBe(0);
  });

  it.each([
    { original: undefined, edited: "", dirty: false },
    { original: undefined, edited: "x", dirty: true },
    { original: "x", edited: "", dirty: true },
    { original: "x", edited: "x", dirty: false },
  ])("original $original edited to '$edited' is dirty: $dirty", ({ original, edited, dirty }) => {
    expect(isDirtyCell({ "/a": { genre: edited } }, "/a", "genre", original)).toBe(dirty);
  });

  it("an edit to empty text removes the tag from the row handed to tools", () => {
    expect(withEdits({ title: "T", genre: "Rock" }, { genre: "", album: "A" })).toEqual({ title: "T", album: "A" });
  });
});

describe("queued operations", () => {
  const config = (change: (c: OpsConfig) => void): OpsConfig => {
    const c = defaultOpsConfig();
    change(c);
    return c;
  };

  it.each([
    { name: "nothing enabled", c: config(() => {}), ops: [] },
    {
      name: "set over two tags in their order",
      c: config((c) => Object.assign(c.setOrClear, { enabled: true, fields: ["artist", "title"], value: "X" })),
      ops: [
        { kind: "set", field: "artist", value: "X" },
        { kind: "set", field: "title", value: "X" },
      ],
    },
    {
      name: "clear",
      c: config((c) => Object.assign(c.setOrClear, { enabled: true, mode: "clear" })),
      ops: [{ kind: "clear", field: "title" }],
    },
    {
      name: "cleanup collapse, then numbering once whatever tags are picked",
      c: config((c) => {
        Object.assign(c.cleanup, { enabled: true, mode: "collapse" });
        c.numbering.enabled = true;
      }),
      ops: [
        { kind: "collapseSpaces", field: "title" },
        { kind: "autoNumber", field: "track", start: 1, padTo: 2, groupBy: "album" },
      ],
    },
    {
      name: "table order, not the order of enabling",
      c: config((c) => {
        c.template.enabled = true;
        c.capitalization.enabled = true;
      }),
      ops: [
        { kind: "case", field: "title", mode: "title" },
        { kind: "fromTemplate", field: "title", template: "{artist} - {title}" },
      ],
    },
  ])("$name", ({ c, ops }) => {
    expect(queuedOperations(c)).toEqual(ops);
  });

  it.each([
    ["7", "start", 7],
    ["abc", "start", 1],
    ["", "padTo", 0],
    ["x", "padTo", 0],
    ["3", "padTo", 3],
  ] as const)("numbering input %j for %s becomes %d", (text, field, value) => {
    expect(numberingInput(text, field)).toBe(value);
  });
});

describe("texts", () => {
  it.each([
    { ops: 0, edits: 0, selected: 5, hint: "Include an operation or edit a cell, then review before writing." },
    { ops: 2, edits: 0, selected: 0, hint: "Select at least one file to review." },
    { ops: 1, edits: 0, selected: 1, hint: "1 operation enabled. Applies to 1 selected file." },
    { ops: 2, edits: 3, selected: 4, hint: "2 operations enabled plus 3 cell edits. Applies to 4 selected files." },
    { ops: 0, edits: 1, selected: 0, hint: "1 cell edit. Review before writing." },
  ])("hint for $ops op(s), $edits edit(s), $selected selected", ({ ops, edits, selected, hint }) => {
    expect(editorHint(ops, edits, selected)).toBe(hint);
  });

  it.each([
    {
      input: { total: 30, visibleTotal: 30, filtering: false, selected: 30, unsaved: 0, operations: 0, scanned: 12 },
      badges: ["30 files", "30 selected", "Loading tags 12/30…"],
    },
    {
      input: { total: 30, visibleTotal: 4, filtering: true, selected: 2, unsaved: 1, operations: 1, scanned: 30 },
      badges: ["4 of 30 files", "2 selected", "1 unsaved", "1 operation", "All tags loaded"],
    },
    {
      input: { total: 3, visibleTotal: 3, filtering: false, selected: 3, unsaved: 0, operations: 2, scanned: 3 },
      badges: ["3 files", "3 selected", "2 operations", "All tags loaded"],
    },
  ])("badges $badges", ({ input, badges }) => {
    expect(headerBadges(input)).toEqual(badges);
  });

  it("summaries and labels", () => {
    expect(bulkSummary(1, 1)).toBe(
      "1 operation enabled. Applies to 1 selected file. Operations run from top to bottom. Nothing has been written yet.",
    );
    expect(tagPickerLabel([])).toBe("Choose tags…");
    expect(tagPickerLabel(["title"])).toBe("title");
    expect(tagPickerLabel(["title", "artist", "album"])).toBe("title, artist, album");
    expect(tagPickerLabel(["title", "artist", "album", "genre"])).toBe("4 tags");
    expect(preparedStatus(0, 0)).toBe("Nothing would change. Nothing has been written yet.");
    expect(preparedStatus(2, 5)).toBe("Prepared 2 file(s), 5 tag cell(s). Nothing has been written yet.");
  });
});

describe("stale previews", () => {
  it("an answer prepared before a later change is not current", () => {
    const generations = new PreviewGeneration();
    const asked = generations.next();
    expect(generations.isCurrent(asked)).toBe(true);
    generations.next(); // an edit while the prepare was under way
    expect(generations.isCurrent(asked)).toBe(false);
  });
});
