import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkerSlotRow } from "../model/progress";
import type { ReviewRow } from "../model/review";
import { ProgressView, type ProgressViewProps } from "./ProgressView";

function reviewRow(name: string): ReviewRow {
  return { id: name, inputFile: `/in/${name}.wav`, outputFile: `/out/${name}.mp3`, outputFormat: "mp3", conflictKind: "none", decision: "rename" };
}

function slot(n: number, name: string | null): WorkerSlotRow {
  return name ? { slot: n, row: reviewRow(name), hasTask: true, isEncoding: true, currentFile: `/in/${name}.wav` } : { slot: n, row: null, hasTask: false, isEncoding: false };
}

function props(overrides: Partial<ProgressViewProps> = {}): ProgressViewProps {
  return {
    progressIndex: 40,
    reviewReadyCount: 100,
    progressValue: 0.4,
    activeWorkerRows: [slot(1, "a"), slot(2, "b"), slot(3, null)],
    averageFilesPerSecond: 2.5,
    workerStats: null,
    progressPhase: "encoding",
    isProgressPaused: false,
    canTogglePlayback: true,
    onTogglePlayback: () => {},
    onCancel: () => {},
    isCancelling: false,
    mode: "advanced",
    ...overrides,
  };
}

/** Lets the first frame pass; the details card is shown from the task after it. */
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

const title = () => screen.getByRole("heading").textContent;
const status = () => screen.getAllByRole("status").find((node) => node.textContent?.includes("elapsed"))!.textContent;

describe("progress step", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["running", {}, "Converting your files…", "About 24 seconds left · 0:00 elapsed"],
    ["cancelling", { isCancelling: true }, "Cancelling…", "Stopping 2 active files… · 0:00 elapsed"],
    ["paused", { isProgressPaused: true }, "Paused", "Press Resume to continue. · 0:00 elapsed"],
    ["starting", { progressPhase: "starting", progressIndex: 0, progressValue: 0 }, "Starting workers…", "Starting workers… · 0:00 elapsed"],
    ["early in a long run", { progressIndex: 9, reviewReadyCount: 120, progressValue: 0.075 }, "Converting your files…", "Estimating time… · 0:00 elapsed"],
    ["named by the module", { encodingTitle: "Ripping tracks…" }, "Ripping tracks…", "About 24 seconds left · 0:00 elapsed"],
  ] as const)("%s: title and status line", (_name, overrides, heading, line) => {
    render(<ProgressView {...props(overrides)} />);
    expect(title()).toBe(heading);
    expect(status()).toBe(line);
  });

  it("labels the gauge with the done and total counts, split into two lines from 500 files", () => {
    const view = render(<ProgressView {...props()} />);
    const gauge = screen.getByRole("progressbar");
    expect(gauge).toHaveAccessibleName("Conversion progress: 40 of 100 files complete");
    expect(gauge).toHaveTextContent("40%40 of 100");
    view.rerender(<ProgressView {...props({ progressIndex: 1_250, reviewReadyCount: 5_000, progressValue: 0.25, itemNoun: "image" })} />);
    expect(screen.getByRole("progressbar")).toHaveAccessibleName("Conversion progress: 1,250 of 5,000 images complete");
    expect(screen.getByRole("progressbar")).toHaveTextContent("25%1,250 finished · 5,000 total");
  });

  it("shows the throughput with the active threads only while running", () => {
    const view = render(<ProgressView {...props({ workerStats: { activeWorkerCount: 3 } })} />);
    expect(screen.getByText("2.5 files/sec · 3 threads active")).toBeInTheDocument();
    view.rerender(<ProgressView {...props({ isProgressPaused: true, workerStats: { activeWorkerCount: 3 } })} />);
    expect(screen.queryByText(/files\/sec/)).toBeNull();
    expect(screen.getByRole("button", { name: "Resume" })).toBeEnabled();
    view.rerender(<ProgressView {...props({ isCancelling: true })} />);
    expect(screen.queryByText(/files\/sec/)).toBeNull();
    expect(screen.getByRole("button", { name: "Pause" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancelling…" })).toBeDisabled();
  });

  it.each([
    ["advanced", 100, true],
    ["simple", 499, false],
    ["simple", 500, true],
  ] as const)("in %s mode with %s files the details start open: %s", async (mode, total, open) => {
    render(<ProgressView {...props({ mode, reviewReadyCount: total })} />);
    await nextFrame();
    expect(screen.queryByText("Active files (2)") !== null).toBe(open);
    expect(screen.getByRole("button", { name: open ? "Hide details" : "Show details" })).toBeInTheDocument();
  });

  it("draws the gauge first and the details card one frame later", async () => {
    render(<ProgressView {...props()} />);
    expect(screen.getByRole("progressbar")).toHaveAccessibleName("Conversion progress: 40 of 100 files complete");
    expect(screen.getByRole("heading")).toHaveTextContent("Converting your files…");
    expect(screen.getByRole("button", { name: "Hide details" })).toBeInTheDocument();
    expect(screen.queryByText("Active files (2)")).toBeNull();
    await nextFrame();
    expect(screen.getByText("Active files (2)")).toBeInTheDocument();
  });

  it("names the last file a slot moved on from, and forgets it when the run starts again", async () => {
    const view = render(<ProgressView {...props({ lastCompletedRow: reviewRow("older") })} />);
    await nextFrame();
    // Nothing has left a slot yet, so the last completed row stands in.
    expect(screen.getByText("Last finished: older.mp3")).toBeInTheDocument();
    view.rerender(<ProgressView {...props({ progressIndex: 41, activeWorkerRows: [slot(1, "a"), slot(2, "c"), slot(3, null)] })} />);
    expect(screen.getByText("Last finished: b.mp3")).toBeInTheDocument();
    view.rerender(<ProgressView {...props({ progressIndex: 42, activeWorkerRows: [slot(1, null), slot(2, "c"), slot(3, null)] })} />);
    expect(screen.getByText("Last finished: a.mp3")).toBeInTheDocument();

    view.rerender(<ProgressView {...props({ progressIndex: 0, progressValue: 0, activeWorkerRows: [slot(1, "a")], lastStartedWorker: slot(1, "a") })} />);
    expect(screen.getByText("Nothing finished yet")).toBeInTheDocument();
    expect(screen.getByText("Last started: a.wav")).toBeInTheDocument();
  });

  it("names no finished file while none is counted as done, even when slots have moved on", async () => {
    const starting = { progressIndex: 0, progressValue: 0, lastCompletedRow: reviewRow("stale") };
    const view = render(<ProgressView {...props({ ...starting, activeWorkerRows: [slot(1, "a"), slot(2, "b")] })} />);
    await nextFrame();
    view.rerender(<ProgressView {...props({ ...starting, activeWorkerRows: [slot(1, "c"), slot(2, "b")] })} />);
    expect(screen.getByText("Nothing finished yet")).toBeInTheDocument();
    expect(screen.queryByText(/Last finished/)).toBeNull();
    view.rerender(<ProgressView {...props({ progressIndex: 1, progressValue: 0.01, activeWorkerRows: [slot(1, "d"), slot(2, "b")] })} />);
    expect(screen.getByText("Last finished: c.mp3")).toBeInTheDocument();
  });

  it("lists the slots with a task, and all of them on request", async () => {
    render(<ProgressView {...props()} />);
    await nextFrame();
    expect(screen.queryByText("Waiting")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show all 3 slots" }));
    expect(screen.getByText("Waiting")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show active only" })).toBeInTheDocument();
  });

  it("counts elapsed time only while the run goes on", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });
    const view = render(<ProgressView {...props()} />);
    act(() => { vi.advanceTimersByTime(65_000); });
    expect(status()).toContain("1:05 elapsed");
    view.rerender(<ProgressView {...props({ isProgressPaused: true })} />);
    act(() => { vi.advanceTimersByTime(30_000); });
    expect(status()).toContain("1:05 elapsed");
    view.rerender(<ProgressView {...props({ progressIndex: 0, progressValue: 0 })} />);
    expect(status()).toContain("0:00 elapsed");
  });
});
