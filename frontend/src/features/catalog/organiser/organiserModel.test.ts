import { describe, expect, it } from "vitest";
import { catalogEventProblems } from "../../../test/catalogContract";
import type { PictureAnalysisJob, PictureAnalysisProgress } from "./organiserApi";
import { analysisPercent, applyAnalysisProgress, GalleryTickets } from "./organiserModel";

const running: PictureAnalysisJob = {
  id: "picture-analysis-1",
  status: "running",
  phase: "analyze",
  rootPaths: ["/photos"],
  discovered: 10,
  eligible: 8,
  analyzed: 2,
  skipped: 0,
  failed: 0,
  reused: 0,
  remaining: 6,
  currentRoot: "/photos",
  message: "Reading dates, sizes and camera details.",
  startedAt: 1_000,
  updatedAt: 1_500,
  finishedAt: null,
  error: null,
};

function progress(change: Partial<PictureAnalysisProgress>): PictureAnalysisProgress {
  const event: PictureAnalysisProgress = {
    jobId: running.id,
    status: "running",
    phase: "analyze",
    discovered: 10,
    eligible: 8,
    analyzed: 5,
    skipped: 1,
    failed: 0,
    reused: 1,
    remaining: 1,
    currentRoot: "/photos",
    message: "Reading dates, sizes and camera details.",
    ...change,
  };
  expect(catalogEventProblems("picture-analysis-progress", event)).toEqual([]);
  return event;
}

describe("following the picture analysis", () => {
  it("takes the counters of its own job's events and keeps the roots and start", () => {
    const next = applyAnalysisProgress(running, progress({}), 9_000);
    expect(next).toMatchObject({ analyzed: 5, skipped: 1, reused: 1, remaining: 1, rootPaths: ["/photos"], startedAt: 1_000, updatedAt: 9_000, finishedAt: null });
  });

  it("leaves the shown job as it is for another job's event", () => {
    expect(applyAnalysisProgress(running, progress({ jobId: "picture-analysis-2", analyzed: 8 }), 9_000)).toBe(running);
  });

  it.each([
    ["complete", 9_000],
    ["failed", 9_000],
    ["cancelled", 9_000],
    ["running", null],
  ] as const)("marks the finish time for status %s", (status, finishedAt) => {
    expect(applyAnalysisProgress(running, progress({ status }), 9_000)?.finishedAt).toBe(finishedAt);
  });

  it("adopts the job of an event when none is shown, started now", () => {
    expect(applyAnalysisProgress(null, progress({}), 4_000)).toMatchObject({ id: running.id, startedAt: 4_000, rootPaths: [] });
  });

  it.each([
    ["no job", null, 0],
    ["no eligible files", { ...running, eligible: 0, analyzed: 0, remaining: 0 }, 0],
    ["a quarter done", { ...running, analyzed: 1, reused: 1 }, 25],
    ["every kind of finished file counts", { ...running, analyzed: 3, reused: 2, skipped: 1, failed: 1 }, 88],
    ["counts past the eligible files", { ...running, analyzed: 9 }, 100],
  ])("gives the percent with %s", (_case, job, percent) => {
    expect(analysisPercent(job)).toBe(percent);
  });
});

describe("gallery tickets", () => {
  it("holds only the newest ticket for the current search and collection as current", () => {
    const tickets = new GalleryTickets();
    const first = tickets.take("sea", "all");
    const second = tickets.take("sea", "all");
    expect(tickets.isCurrent(first, "sea", "all")).toBe(false);
    expect(tickets.isCurrent(second, "sea", "all")).toBe(true);
    expect(tickets.isCurrent(second, "sea", "year:2019")).toBe(false);
    expect(tickets.isCurrent(second, "seaside", "all")).toBe(false);
  });
});
