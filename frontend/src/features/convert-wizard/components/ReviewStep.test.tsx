import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ReviewRow } from "../model/review";
import { ReviewStep, type ReviewStepProps } from "./ReviewStep";

function reviewRow(id: string, input: string, format: string, conflictKind = "none", decision = "rename"): ReviewRow {
  return { id, inputFile: `/home/me/music/${input}.wav`, outputFile: `/home/me/out/${input}.${format}`, outputFormat: format, conflictKind, decision };
}

function props(rows: ReviewRow[], overrides: Partial<ReviewStepProps> = {}): ReviewStepProps {
  return {
    reviewRows: rows,
    pendingRowsCount: rows.filter((row) => row.decision === "pending").length,
    outputFormatsCount: 2,
    plannedOutputCount: rows.length,
    reviewWorkerCount: 4,
    sourceEntryCount: 1,
    searchFormatsCount: 3,
    isPreparingBatch: false,
    isLoadingReviewRows: false,
    tableOptions: {},
    ...overrides,
  };
}

const bodyRows = (table: HTMLElement) => [...table.querySelectorAll('tbody tr[data-slot="table-row"]')] as HTMLElement[];
const cellTexts = (table: HTMLElement, column: number) => bodyRows(table).map((row) => row.querySelectorAll("td")[column]!.textContent);

describe("review step", () => {
  it.each([
    [{ sourceEntryCount: 0 }, "Go back to the source step and add some files or a folder - there's nothing to convert yet."],
    [{ searchFormatsCount: 0 }, "No input formats are checked in the search filter. Go back and enable at least one."],
    [{}, "Either the folders you picked contain no matching files, or the search-format filter excluded them. Try widening the filter or picking different sources."],
  ])("with nothing planned and %o it explains why and hides the summary and list", (overrides, text) => {
    render(<ReviewStep {...props([], { plannedOutputCount: 0, ...overrides })} />);
    expect(screen.getByText("No matching files found")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Batch summary" })).toBeNull();
    expect(screen.queryByText("Output file list")).toBeNull();
  });

  it("counts the outputs from the largest of plan, load total and rows while the list loads", () => {
    render(
      <ReviewStep
        {...props([reviewRow("a", "a", "mp3")], { plannedOutputCount: 0, isLoadingReviewRows: true, reviewRowsLoadProgress: { loaded: 1_000, total: 20_000 } })}
      />,
    );
    expect(screen.getByLabelText("Output files: 20000")).toHaveTextContent("20,000");
    expect(screen.getByText("Loading file list… (1,000 / 20,000)")).toBeInTheDocument();
    expect(screen.queryByRole("searchbox")).toBeNull();
  });

  it.each([
    [100, false, false],
    [101, false, true],
    [101, true, false],
  ])("with %s rows and loading %s offers the search box: %s", (count, loading, offered) => {
    const rows = Array.from({ length: count }, (_, i) => reviewRow(`r${i}`, `t${i}`, "mp3"));
    render(<ReviewStep {...props(rows, { isLoadingReviewRows: loading })} />);
    expect(screen.queryByPlaceholderText("Search files…") !== null).toBe(offered);
  });

  it("names each input once per run of its rows, relative to the folder all paths share, with the row's status", () => {
    const rows = [
      reviewRow("a1", "a", "mp3", "existing-output", "pending"),
      reviewRow("a2", "a", "flac", "none", "skip"),
      reviewRow("b1", "b", "mp3", "none", "rename"),
      reviewRow("c1", "c", "mp3", "none", "overwrite"),
      reviewRow("d1", "d", "mp3", "existing-output", "overwrite"),
    ];
    render(<ReviewStep {...props(rows)} />);
    const table = screen.getByText("Output file list").closest("[data-slot=card]") as HTMLElement;
    const grid = within(table).getByRole("table");
    expect(cellTexts(grid, 0)).toEqual(["music/a.wav", "", "music/b.wav", "music/c.wav", "music/d.wav"]);
    expect(cellTexts(grid, 1)).toEqual(["MP3out/a.mp3", "FLACout/a.flac", "MP3out/b.mp3", "MP3out/c.mp3", "MP3out/d.mp3"]);
    // A new output replaces nothing: only a row over an existing file says Overwrite.
    expect(cellTexts(grid, 2)).toEqual(["File already exists", "Skipped", "Renamed", "Ready", "Overwrite"]);
    expect(within(grid).getByTitle("/home/me/music/a.wav")).toBeInTheDocument();
  });

  it("offers the preview button on every row, not for skipped rows or while a preview runs, or the caller's renderer once per input", () => {
    const rows = [reviewRow("a1", "a", "mp3"), reviewRow("a2", "a", "flac", "none", "skip"), reviewRow("b1", "b", "mp3")];
    const onPreview = vi.fn();
    const view = render(<ReviewStep {...props(rows, { tableOptions: { onPreview } })} />);
    const previewButtons = () => within(document.querySelector("tbody")!).getAllByRole<HTMLButtonElement>("button", { name: "Preview" });
    const buttons = previewButtons();
    expect(buttons.map((button) => button.disabled)).toEqual([false, true, false]);
    fireEvent.click(buttons[2]!);
    expect(onPreview).toHaveBeenCalledWith(rows[2]);

    view.rerender(<ReviewStep {...props(rows, { tableOptions: { onPreview, previewBusy: true } })} />);
    expect(previewButtons().every((button) => button.disabled)).toBe(true);

    view.rerender(<ReviewStep {...props(rows, { tableOptions: { renderPreview: (row) => <span>play {row.id}</span> } })} />);
    expect(screen.getAllByText(/^play /).map((node) => node.textContent)).toEqual(["play a1", "play b1"]);
  });

  it("lists the pending conflicts in their own table, with Overwrite only where a file exists", () => {
    const rows = [
      reviewRow("a", "a", "mp3", "existing-output", "pending"),
      reviewRow("b", "b", "mp3", "same-type-in-place", "pending"),
      reviewRow("c", "c", "mp3", "none", "rename"),
    ];
    const onResolve = vi.fn();
    const view = render(<ReviewStep {...props(rows, { tableOptions: { onResolve } })} />);
    const conflicts = within(screen.getByRole("region", { name: "Conflicts" }));
    expect(conflicts.getByRole("button", { name: "What needs attention" })).toBeInTheDocument();
    const [first, second] = bodyRows(conflicts.getByRole("table"));
    expect(bodyRows(conflicts.getByRole("table"))).toHaveLength(2);
    expect(within(first!).getAllByRole("button").map((button) => button.textContent)).toEqual(["Overwrite", "Rename", "Skip"]);
    expect(within(second!).getAllByRole("button").map((button) => button.textContent)).toEqual(["Rename", "Skip"]);
    fireEvent.click(within(second!).getByRole("button", { name: "Skip" }));
    expect(onResolve).toHaveBeenCalledWith("b", "skip");

    view.rerender(<ReviewStep {...props(rows, { tableOptions: { onResolve, conflictHeader: "Conflict" } })} />);
    expect(within(screen.getByRole("region", { name: "Conflicts" })).getByRole("button", { name: "Conflict" })).toBeInTheDocument();

    view.rerender(<ReviewStep {...props([rows[2]!], { tableOptions: { onResolve } })} />);
    expect(screen.queryByRole("region", { name: "Conflicts" })).toBeNull();
  });
});
