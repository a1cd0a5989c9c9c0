import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ResultRow } from "../model/results";
import { ResultsView, type ResultsViewProps } from "./ResultsView";

function result(id: string, status: string, detail = "", technicalDetail?: string): ResultRow {
  const row: ResultRow = { id, inputFile: `/in/${id}.wav`, outputFile: `/out/${id}.mp3`, outputFormat: "mp3", status, detail };
  if (technicalDetail) row.technicalDetail = technicalDetail;
  return row;
}

// Four failures, ten files never started and two converted.
const ROWS = [
  result("ok1", "completed", "Fine"),
  result("f1", "failed", "Could not decode", "ffmpeg: invalid data at 0x10"),
  result("ns1", "skipped"),
  result("f2", "failed", "Disk full"),
  result("ok2", "completed", "Fine"),
  result("f3", "failed", "Bad header"),
  result("f4", "failed", "Timed out"),
];

function props(overrides: Partial<ResultsViewProps<ResultRow>> = {}): ResultsViewProps<ResultRow> {
  return {
    completedCount: 2,
    failedCount: 4,
    skippedRowCount: 0,
    notStartedCount: 10,
    resultRows: ROWS,
    resultRowsCount: 16,
    isExpanded: false,
    onToggleExpanded: () => {},
    outputPath: "/out",
    mode: "advanced",
    canRetryFailed: true,
    onRetryFailed: () => {},
    canResumeIncomplete: true,
    onResumeIncomplete: () => {},
    onRedoJob: () => {},
    onReturnToBatch: () => {},
    onConvertMore: () => {},
    onOpenFolder: () => {},
    ...overrides,
  };
}

/** The action buttons under the heading, in the order they are drawn. */
function actions(): string[] {
  const bar = screen.getByRole("button", { name: /^(View issues|Show details|Hide details)/ }).parentElement!;
  return within(bar).getAllByRole("button").map((button) => button.textContent ?? "");
}

const shownIds = () => [...document.querySelectorAll("tbody tr[data-slot=table-row]")].map((row) => row.querySelector("td")!.textContent);

describe("results actions", () => {
  it.each([
    [
      "a cancelled run",
      { interruptedReason: "cancel" },
      ["Resume unfinished (14)", "Open folder", "Redo job", "Back to batch", "Failure reasons (4)", "View issues (4)"],
    ],
    [
      "a finished run with failures",
      {},
      ["Open folder", "Redo job", "Start over", "Retry failed (4)", "Failure reasons (4)", "View issues (14)"],
    ],
    [
      "a migration run",
      { canExportMigrationPlaylists: true, failedCount: 0, notStartedCount: 0, resultRows: [ROWS[0]!], onRedoJob: undefined },
      ["Open folder", "Export library playlists", "Start over", "Show details"],
    ],
    [
      "a dry run",
      { isDryRun: true, canExportMigrationPlaylists: true, interruptedReason: "cancel" },
      ["Redo job", "Back to batch", "Failure reasons (4)", "View issues (4)"],
    ],
    [
      "a cancelled run with nowhere to return",
      { interruptedReason: "cancel", onReturnToBatch: undefined, canResumeIncomplete: false },
      ["Open folder", "Redo job", "Start over", "Failure reasons (4)", "View issues (4)"],
    ],
  ] as const)("%s offers its actions in order", (_name, overrides, expected) => {
    render(<ResultsView {...props(overrides as Partial<ResultsViewProps<ResultRow>>)} />);
    expect(actions()).toEqual(expected);
  });

  it("shows where the files went, except after a dry run", () => {
    const view = render(<ResultsView {...props()} />);
    expect(screen.getByText("Saved to")).toBeInTheDocument();
    view.rerender(<ResultsView {...props({ isDryRun: true })} />);
    expect(screen.queryByText("Saved to")).toBeNull();
    expect(screen.getByRole("heading", { name: "Dry run complete" })).toBeInTheDocument();
  });

  it("shows busy labels while resuming, retrying and exporting, and takes the caller's heading and subtitle", () => {
    const view = render(<ResultsView {...props({ interruptedReason: "cancel", isResuming: true })} />);
    expect(screen.getByRole("button", { name: "Resuming…" })).toBeDisabled();
    view.rerender(<ResultsView {...props({ isRetryingFailed: true, canExportMigrationPlaylists: true, isExportingMigrationPlaylists: true })} />);
    expect(screen.getByRole("button", { name: "Retrying…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Redo job" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Exporting playlists…" })).toBeDisabled();
    view.rerender(<ResultsView {...props({ heading: "Library migrated", subtitle: "All albums moved" })} />);
    expect(screen.getByRole("heading", { name: "Library migrated" })).toBeInTheDocument();
    expect(screen.getByText("All albums moved")).toBeInTheDocument();
  });
});

describe("per-file results", () => {
  it("a cancelled run filters to its failures and counts only them", () => {
    render(<ResultsView {...props({ interruptedReason: "cancel", isExpanded: true })} />);
    expect(screen.getByText("10 files were not converted because you cancelled.")).toBeInTheDocument();
    expect(shownIds()).toEqual(["/in/f1.wav", "/in/f2.wav", "/in/f3.wav", "/in/f4.wav"]);
    fireEvent.click(screen.getByRole("button", { name: "Show all files" }));
    expect(screen.getByRole("button", { name: "Failed only (4)" })).toBeInTheDocument();
    // Failed first, then not started, then completed.
    expect(shownIds()).toEqual(["/in/f1.wav", "/in/f2.wav", "/in/f3.wav", "/in/f4.wav", "/in/ns1.wav", "/in/ok1.wav", "/in/ok2.wav"]);
  });

  it("a finished run with files not started filters to everything not completed", () => {
    render(<ResultsView {...props({ isExpanded: true })} />);
    expect(shownIds()).toEqual(["/in/f1.wav", "/in/f2.wav", "/in/f3.wav", "/in/f4.wav", "/in/ns1.wav"]);
    fireEvent.click(screen.getByRole("button", { name: "Show all files" }));
    expect(screen.getByRole("button", { name: "Failed + not started (14)" })).toBeInTheDocument();
    expect(screen.getByText("7 of 16 files loaded")).toBeInTheDocument();
  });

  it("draws the Preview column only for completed rows", () => {
    render(<ResultsView {...props({ isExpanded: true, notStartedCount: 0, failedCount: 0, columnOptions: { renderPreview: (row) => <span>listen {row.id}</span> } })} />);
    expect(screen.getAllByText(/^listen /).map((node) => node.textContent)).toEqual(["listen ok1", "listen ok2"]);
  });

  it("says the list is still being collected while a cancelled run's rows were left out", () => {
    render(<ResultsView {...props({ interruptedReason: "cancel", isExpanded: true, resultRows: [], perFileDetailsOmitted: true, completedCount: 1 })} />);
    expect(screen.getByText("Collecting the per-file list for the 1 file that finished before you stopped…")).toBeInTheDocument();
    expect(screen.getByText("Collecting per-file results…")).toBeInTheDocument();
    expect(
      screen.getByText(
        "1 file was converted before you stopped. The list will appear here shortly. 4 failed files will appear here once details finish loading. 10 remaining files were not started.",
      ),
    ).toBeInTheDocument();
  });

  it.each([
    ["advanced", 10, ["Completed", "Failed", "Not started", "Skipped"]],
    ["advanced", 0, ["Completed", "Failed", "Skipped"]],
    ["simple", 10, []],
  ] as const)("collapsed in %s mode with %s not started shows the counters %j", (mode, notStartedCount, labels) => {
    render(<ResultsView {...props({ mode, notStartedCount })} />);
    expect([...document.querySelectorAll("dt")].map((node) => node.textContent)).toEqual(labels);
  });
});

describe("failure dialog", () => {
  afterEach(() => {
    Reflect.deleteProperty(navigator, "clipboard");
  });

  function useClipboard(writeText: (text: string) => Promise<void>) {
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  }

  it("reads the full reason of a row and copies the input, detail and diagnostics", async () => {
    const writeText = vi.fn(async () => {});
    useClipboard(writeText);
    render(<ResultsView {...props({ isExpanded: true })} />);
    fireEvent.click(screen.getAllByRole("button", { name: "Read full reason" })[0]!);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Conversion failed")).toBeInTheDocument();
    expect(within(dialog).getByText("ffmpeg: invalid data at 0x10")).toBeInTheDocument();
    expect(within(dialog).getByText("1 of 4 loaded failures")).toBeInTheDocument();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Copy details" })));
    expect(writeText).toHaveBeenCalledWith("/in/f1.wav\nCould not decode\nffmpeg: invalid data at 0x10");
    expect(within(dialog).getByText("Copied")).toBeInTheDocument();

    // A row without diagnostics of its own shows and copies its detail twice.
    fireEvent.click(within(dialog).getByRole("button", { name: "Next failure" }));
    expect(within(dialog).getByText("2 of 4 loaded failures")).toBeInTheDocument();
    expect(within(dialog).queryByText("Copied")).toBeNull();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Copy details" })));
    expect(writeText).toHaveBeenLastCalledWith("/in/f2.wav\nDisk full\nDisk full");
  });

  it("keeps the dialog open and says how to copy by hand when the clipboard refuses", async () => {
    useClipboard(async () => {
      throw new Error("denied");
    });
    render(<ResultsView {...props()} />);
    fireEvent.click(screen.getByRole("button", { name: "Failure reasons (4)" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy details" })));
    expect(screen.getByRole("dialog")).toHaveTextContent("Could not copy. Select the text above to copy it.");
    expect(screen.getByRole("button", { name: "Previous failure" })).toBeDisabled();
  });
});

describe("a run the app's closing cut short", () => {
  it("tells what finished and what did not, and offers to resume the rest", () => {
    const onResumeIncomplete = vi.fn();
    render(
      <ResultsView
        {...props({ completedCount: 3, failedCount: 0, notStartedCount: 5, resultRows: [], resultRowsCount: 8, interruptedReason: "app-closed", onResumeIncomplete })}
      />,
    );
    expect(screen.getByRole("heading", { name: "Stopped - the app was closed" })).toBeInTheDocument();
    expect(screen.getByText("3 converted · 5 not started")).toBeInTheDocument();
    expect(screen.getByText(/5 files were not converted because the app was closed during the run\./)).toBeInTheDocument();
    expect(screen.queryByText(/this is a bug/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Resume unfinished (5)" }));
    expect(onResumeIncomplete).toHaveBeenCalledTimes(1);
  });
});
