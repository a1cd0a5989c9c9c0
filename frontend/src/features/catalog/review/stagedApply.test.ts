import { describe, expect, it, vi } from "vitest";
import { defaultCatalogSettings } from "../model/settings";
import type { CatalogReviewApi } from "./reviewApi";
import { applyStagedPlan } from "./stagedApply";
import { stagePlan, type CatalogPlanRow } from "./reviewModel";

const row = (id: string, action: string, destinationPath?: string): CatalogPlanRow => ({
  id,
  action,
  kind: id.startsWith("keeper:") ? "keeper" : "loudness",
  sourcePath: `/m/${id.split(":")[1]}`,
  destinationPath,
  riskLevel: "low",
  undoAvailable: true,
  reason: "",
});

function fakeApi(overrides: Partial<Record<keyof CatalogReviewApi, unknown>> = {}) {
  const order: string[] = [];
  const marked: unknown[] = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  const api = {
    onEvent: (event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    applyLoudness: vi.fn(async () => {
      order.push("loudness");
      handlers.get("loudness-progress")?.({ completed: 1, total: 2 });
      return { ok: 1, failed: 1, skipped: 0, undoJournalPath: "/j/loud.json", recoveryErrors: [], results: [{ ok: true, path: "/m/a" }, { ok: false, path: "/m/b" }] };
    }),
    applyTrimSilence: vi.fn(async () => {
      order.push("trim");
      return { ok: 1, failed: 0, skipped: 0, undoJournalPath: "/j/trim.json", results: [{ ok: true, path: "/m/c" }] };
    }),
    catalogApplyPlan: vi.fn(async () => {
      order.push("moves");
      return { applied: 2, failed: 0, skipped: 1, undoJournalPath: "/j/moves.json", errors: ["one", "two", "three", "four"] };
    }),
    catalogMarkApplied: vi.fn(async (payload: unknown) => {
      marked.push(payload);
    }),
    ...overrides,
  };
  return { api: api as unknown as CatalogReviewApi, order, marked };
}

const staged = stagePlan([
  row("loudness:a", "normalize"),
  row("loudness:b", "normalize"),
  row("trim_silence:c", "trim_silence"),
  row("keeper:d", "move", "/archive/d"),
  row("rename:e", "review", "/outliers/e"),
]);

describe("applying the staged plan", () => {
  it("runs match volume, trim and moves in order, summing counts and journals", async () => {
    const { api, order, marked } = fakeApi();
    const statuses: string[] = [];
    const settings = { ...defaultCatalogSettings(), undoJournalDir: "  /journals  " };
    const outcome = await applyStagedPlan(api, staged, settings, (text) => statuses.push(text));
    expect(order).toEqual(["loudness", "trim", "moves"]);
    expect(outcome).toEqual({ applied: 4, failed: 1, skipped: 1, journalPaths: ["/j/loud.json", "/j/trim.json", "/j/moves.json"], error: "one two three" });
    expect(statuses).toEqual(["Matching volume 0/2", "Matching volume 1/2", "Trimming silence 0/1", "Moving 2 file(s)"]);
    expect(vi.mocked(api.applyLoudness).mock.calls[0]![0]).toEqual({
      plan: { reencode: false, writeReplayGain: true, target: "streaming", targetLufs: -14, paths: ["/m/a", "/m/b"] },
      journalBaseDir: "/journals",
    });
    expect(vi.mocked(api.catalogApplyPlan).mock.calls[0]![0]).toEqual({
      moves: [
        { sourcePath: "/m/d", destinationPath: "/archive/d" },
        { sourcePath: "/m/e", destinationPath: "/outliers/e", itemId: "rename:e" },
      ],
      journalBaseDir: "/journals",
    });
    // Only what succeeded is marked, and keepers have no item to mark.
    expect(marked).toEqual([{ itemIds: ["loudness:a"] }, { itemIds: ["trim_silence:c"] }, { itemIds: ["rename:e"] }]);
  });

  it("closes only the levelled proposal of a file, leaving its rename and a skipped file open", async () => {
    // The catalog's inbox as the module keeps it: a mark by id closes that
    // item, a mark by path closes every item of the file.
    const open = new Set(["loudness:/m/a", "rename:/m/a", "loudness:/m/b", "trim_silence:/m/a"]);
    const sourceOf = (id: string) => id.slice(id.indexOf(":") + 1);
    const { api } = fakeApi({
      applyLoudness: vi.fn(async () => ({
        ok: 1,
        failed: 0,
        skipped: 1,
        undoJournalPath: "/j/loud.json",
        recoveryErrors: ["/m/b changed since the scan; it was left alone."],
        results: [
          { ok: true, path: "/m/a" },
          { ok: false, path: "/m/b", message: "/m/b changed since the scan; it was left alone." },
        ],
      })),
      applyTrimSilence: vi.fn(async () => ({ ok: 0, failed: 1, skipped: 0, undoJournalPath: null, recoveryErrors: ["x"], results: [{ ok: false, path: "/m/a" }] })),
      catalogMarkApplied: vi.fn(async (payload: { itemIds?: string[]; appliedPaths?: string[] }) => {
        for (const id of payload.itemIds ?? []) open.delete(id);
        for (const path of payload.appliedPaths ?? []) for (const id of [...open]) if (sourceOf(id) === path) open.delete(id);
      }),
    });
    const plan = stagePlan([
      { ...row("loudness:a", "normalize"), id: "loudness:/m/a", sourcePath: "/m/a" },
      { ...row("loudness:b", "normalize"), id: "loudness:/m/b", sourcePath: "/m/b" },
      { ...row("trim_silence:a", "trim_silence"), id: "trim_silence:/m/a", sourcePath: "/m/a" },
    ]);
    const outcome = await applyStagedPlan(api, plan, defaultCatalogSettings(), () => undefined);
    expect(outcome).toMatchObject({ applied: 1, failed: 1, skipped: 1 });
    expect([...open].sort()).toEqual(["loudness:/m/b", "rename:/m/a", "trim_silence:/m/a"]);
  });

  it("keeps the sums so far when a step fails part-way", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { api, order } = fakeApi({
      applyTrimSilence: vi.fn(async () => {
        throw new Error("The catalog module does not offer the action \"apply_trim_silence\".");
      }),
    });
    const outcome = await applyStagedPlan(api, staged, defaultCatalogSettings(), () => undefined);
    expect(order).toEqual(["loudness"]);
    expect(outcome.applied).toBe(1);
    expect(outcome.journalPaths).toEqual(["/j/loud.json"]);
    expect(outcome.error).toBeTruthy();
  });
});
