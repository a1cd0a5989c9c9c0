import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogScanResult } from "../model/discover";
import { CatalogReviewScreen } from "./CatalogReviewScreen";
import { CLEAN_UP_TABS, type CatalogReviewData, type ReviewTab } from "./reviewModel";
import { fakeReviewApi, type Reply } from "./reviewTestApi";

const COUNTS = { inbox: 0, dedupe: 0, junk: 0, loudness: 0, trimSilence: 0, metadata: 0, rename: 0 };
const groups = [
  {
    id: "g1",
    kind: "audio",
    strategy: "exact",
    members: [
      { path: "/m/a.wav", sizeBytes: 5, bitrate: 1411200, score: 1.5 },
      { path: "/m/copy/a.wav", sizeBytes: 5, score: 1.25 },
    ],
    recommendedKeepIndex: 0,
  },
  {
    id: "g2",
    kind: "image",
    strategy: "exact",
    members: [
      { path: "/m/b.png", sizeBytes: 2048, score: 2 },
      { path: "/m/copy/b.png", sizeBytes: 2048, score: 1 },
    ],
    recommendedKeepIndex: 1,
  },
];
const junk = [
  { path: "/m/empty.wav", kind: "audio", sizeBytes: 0, confidence: 1, reasons: ["Zero bytes"] },
  { path: "/m/quiet.wav", kind: "audio", sizeBytes: 512, confidence: 0.7, reasons: ["Silent audio", "Tiny file"], detail: "Peak -91 dB" },
];
const scan = {
  startedAt: 0,
  finishedAt: 1,
  durationMs: 10,
  filesScanned: 6,
  truncated: false,
  warnings: [],
  files: [],
  clusters: groups,
  junk,
  loudness: [],
  metadataProposals: [],
} as unknown as CatalogScanResult;
const review: CatalogReviewData = { fromCatalog: true, counts: { ...COUNTS, dedupe: 2, junk: 2 }, clusters: groups, junk, loudness: [], trimSilence: [], metadataProposals: [], indexedFiles: [] };

const removal = { applied: 1, failed: 0, skipped: 1, undoJournalPath: "/data/journals/apply-1.json", recoveryErrors: [], irreversibleCount: 0 };

/** Renders the tab once the catalog's review has arrived (choices made before it start over). */
async function renderTab(tab: ReviewTab, replies: Record<string, Reply>, confirm = vi.fn(() => true)) {
  const fake = fakeReviewApi({
    // A fresh copy per answer, as the real process sends.
    catalog_hydrate_review: () => structuredClone(review),
    catalog_list_inbox: { items: [], total: 0 },
    catalog_build_plan: { rows: [], summary: { total: 0, byAction: {} } },
    catalog_list_duplicate_groups: { groups: [], totalReclaimableBytes: 0 },
    catalog_list_ignored_duplicates: { groups: [] },
    catalog_mark_applied: { marked: 1 },
    ...replies,
  });
  const onResultChange = vi.fn();
  render(
    <CatalogReviewScreen
      stage="Clean Up"
      allowedTabs={CLEAN_UP_TABS}
      scanResult={scan}
      onNewScan={() => undefined}
      onResultChange={onResultChange}
      navigate={() => undefined}
      initialTab={tab}
      onInitialTabConsumed={() => undefined}
      api={fake.api}
      confirm={confirm}
    />,
  );
  await act(async () => {
    // The stand-in answers at once; one turn of the event loop settles the review load.
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return { ...fake, onResultChange, confirm };
}

function settings(values: object) {
  localStorage.setItem("norvo-cleanup:settings:v1", JSON.stringify(values));
}

afterEach(() => localStorage.clear());

describe("Duplicates tab", () => {
  it("shows one row per member with its group's decision, keeper, size and bitrate", async () => {
    await renderTab("dedupe", {});
    expect(await screen.findByText("2 cluster(s) · 2 candidate loser(s)")).toBeTruthy();
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Decision for duplicate group g1" }).value).toBe("recycle-others");
    const keep = screen.getAllByRole<HTMLInputElement>("radio", { name: "Keep this file" });
    expect(keep.map((radio) => radio.checked)).toEqual([true, false, false, true]);
    expect(screen.getByText("1411 kbps")).toBeTruthy();
    expect(screen.getAllByText("5.0 B")).toHaveLength(2);
    expect(screen.getAllByText("2.0 KB")).toHaveLength(2);
    expect(screen.getByText("1.25")).toBeTruthy();
  });

  it("recycles the chosen groups, keeps a skipped one, and marks and reduces only what it acted on", async () => {
    const { calls, onResultChange, confirm } = await renderTab("dedupe", { apply_dedupe: removal });
    await screen.findByText("2 cluster(s) · 2 candidate loser(s)");
    fireEvent.click(screen.getAllByRole("radio", { name: "Keep this file" })[1]!);
    fireEvent.change(screen.getByRole("combobox", { name: "Decision for duplicate group g2" }), { target: { value: "skip" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply choices" }));
    await screen.findByText("1 applied · 0 failed · 1 skipped");
    expect(confirm).not.toHaveBeenCalled();
    expect(calls.find((call) => call.command === "apply_dedupe")?.payload).toEqual({
      actions: [
        { type: "recycle-others", clusterId: "g1", keepPath: "/m/copy/a.wav" },
        { type: "skip", clusterId: "g2" },
      ],
      clusters: [
        { id: "g1", memberPaths: ["/m/a.wav", "/m/copy/a.wav"] },
        { id: "g2", memberPaths: ["/m/b.png", "/m/copy/b.png"] },
      ],
    });
    expect(onResultChange.mock.calls[0]![0].clusters.map((group: { id: string }) => group.id)).toEqual(["g2"]);
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ appliedPaths: ["/m/a.wav"] }));
    // The screen reloads the review after the apply; the result and its undo stay in view.
    await waitFor(() => expect(calls.filter((call) => call.command === "catalog_hydrate_review")).toHaveLength(2));
    await waitFor(() => expect(screen.getAllByRole("radio", { name: "Keep this file" })[0]).toHaveProperty("checked", true));
    expect(screen.getByRole("button", { name: "Undo changes" })).toBeTruthy();
  });

  it("marks and reduces only what the module removed when it refused part of the apply", async () => {
    const partly = { ...removal, applied: 1, failed: 1, skipped: 0, recoveryErrors: ["/m/b.png could not be moved to the trash."], appliedPaths: ["/m/copy/a.wav"] };
    const { calls, onResultChange } = await renderTab("dedupe", { apply_dedupe: partly });
    await screen.findByText("2 cluster(s) · 2 candidate loser(s)");
    fireEvent.click(screen.getByRole("button", { name: "Apply choices" }));
    await screen.findByText("1 applied · 1 failed · 0 skipped");
    // Both groups were acted on; only g1's copy went, so g2 stays listed and its file open.
    expect(onResultChange.mock.calls[0]![0].clusters.map((group: { id: string }) => group.id)).toEqual(["g2"]);
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ appliedPaths: ["/m/copy/a.wav"] }));
  });

  it("shows a group again once its removal is undone, from the module's reloaded review", async () => {
    // The module's review as it stands: both groups, g1 gone after the apply, back after the undo.
    let current = review;
    const { calls } = await renderTab("dedupe", {
      catalog_hydrate_review: () => structuredClone(current),
      apply_dedupe: () => {
        current = { ...review, counts: { ...review.counts, dedupe: 1 }, clusters: [groups[1]!] };
        return removal;
      },
      revert_apply_journal: () => {
        current = review;
        return { reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] };
      },
    });
    await screen.findByText("2 cluster(s) · 2 candidate loser(s)");
    fireEvent.change(screen.getByRole("combobox", { name: "Decision for duplicate group g2" }), { target: { value: "skip" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply choices" }));
    expect(await screen.findByText("1 cluster(s) · 1 candidate loser(s)")).toBeTruthy();
    expect(screen.queryByRole("combobox", { name: "Decision for duplicate group g1" })).toBeNull();
    // The acted-on items are closed before the review reloads, so the reload cannot list them again.
    const commands = calls.map((call) => call.command);
    expect(commands.indexOf("catalog_mark_applied")).toBeGreaterThan(-1);
    expect(commands.indexOf("catalog_mark_applied")).toBeLessThan(commands.lastIndexOf("catalog_hydrate_review"));

    fireEvent.click(screen.getByRole("button", { name: "Undo changes" }));
    expect(await screen.findByText("Undid 1 change")).toBeTruthy();
    expect(await screen.findByText("2 cluster(s) · 2 candidate loser(s)")).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Decision for duplicate group g1" })).toBeTruthy();
    expect(calls.find((call) => call.command === "revert_apply_journal")?.payload).toEqual({ journalPath: removal.undoJournalPath });
  });

  it("sends nothing for a move without a holding folder", async () => {
    settings({ destructiveAction: "move" });
    const first = await renderTab("dedupe", { apply_dedupe: removal });
    fireEvent.click(await screen.findByRole("button", { name: "Apply choices" }));
    expect(await screen.findByText("Set a holding folder in Cleanup Settings before moving files.")).toBeTruthy();
    expect(first.calls.some((call) => call.command === "apply_dedupe")).toBe(false);
  });

  it("asks before a permanent delete and a move, and stops when declined", async () => {
    settings({ destructiveAction: "delete", holdingFolder: " /hold " });
    const { calls, confirm } = await renderTab("dedupe", { apply_dedupe: removal }, vi.fn(() => false));
    fireEvent.change(await screen.findByRole("combobox", { name: "Decision for duplicate group g2" }), { target: { value: "move-others" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply choices" }));
    expect(confirm.mock.calls.map((call) => call as unknown[])).toEqual([["Permanently delete duplicate files? This cannot be undone."]]);
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole("button", { name: "Apply choices" }));
    expect(confirm).toHaveBeenLastCalledWith('Move 1 duplicate file(s) to holding folder "/hold"? This changes files on disk.');
    await screen.findByText("1 applied · 0 failed · 1 skipped");
    expect(calls.filter((call) => call.command === "apply_dedupe")).toHaveLength(1);
  });

  it("shows a rejected apply's error and leaves the groups as they were", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { onResultChange, calls } = await renderTab("dedupe", { apply_dedupe: new Error("The kept file /m/a.wav no longer exists.") });
    fireEvent.click(await screen.findByRole("button", { name: "Apply choices" }));
    expect(await screen.findByText(/no longer exists/)).toBeTruthy();
    expect(onResultChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply choices" }).disabled).toBe(false);
  });

  it("says so when there are no groups", async () => {
    await renderTab("dedupe", { catalog_hydrate_review: { ...review, clusters: [], counts: COUNTS } });
    expect(await screen.findByText("No near-duplicates found.")).toBeTruthy();
  });
});

describe("Junk tab", () => {
  it("auto-selects from 60 %, and only confidence 1 at 100 %", async () => {
    await renderTab("junk", {});
    expect(await screen.findByRole("button", { name: "Apply to 2 file(s)" })).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "Auto-select junk confidence" }), { target: { value: "1" } });
    expect(screen.getByRole("button", { name: "Apply to 1 file(s)" })).toBeTruthy();
    expect(screen.getByText("100%", { selector: "span" })).toBeTruthy();
    expect(screen.getByText("Silent audio, Tiny file")).toBeTruthy();
    expect(screen.getByText("Peak -91 dB")).toBeTruthy();
  });

  it("recycles the selection after confirmation, reduces the scan result and marks the paths", async () => {
    const { calls, onResultChange, confirm } = await renderTab("junk", { apply_junk: { ...removal, applied: 2, skipped: 0 } });
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 2 file(s)" }));
    await screen.findByText("2 applied · 0 failed · 0 skipped");
    expect(confirm).toHaveBeenCalledWith("Move 2 selected junk file(s) to recycle? This removes them from their current folders.");
    expect(calls.find((call) => call.command === "apply_junk")?.payload).toEqual({
      actions: [
        { type: "recycle", path: "/m/empty.wav" },
        { type: "recycle", path: "/m/quiet.wav" },
      ],
    });
    expect(onResultChange.mock.calls[0]![0].junk).toEqual([]);
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ appliedPaths: ["/m/empty.wav", "/m/quiet.wav"] }));
  });

  it("deletes for good with the journal folder set, and the card says what cannot be undone", async () => {
    settings({ undoJournalDir: "/journals" });
    const { calls } = await renderTab("junk", { apply_junk: { ...removal, applied: 1, skipped: 0, irreversibleCount: 1 } });
    fireEvent.change(await screen.findByRole("combobox", { name: "Junk action" }), { target: { value: "delete" } });
    fireEvent.click(within(screen.getByRole("row", { name: /quiet\.wav/ })).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Apply to 1 file(s)" }));
    await screen.findByText("1 permanently deleted. These files cannot be undone.");
    expect(calls.find((call) => call.command === "apply_junk")?.payload).toEqual({ actions: [{ type: "delete", path: "/m/empty.wav" }], journalBaseDir: "/journals" });
    expect(screen.queryByRole("button", { name: /^Undo/ })).toBeNull();
  });

  it("skips without asking and without reducing or marking", async () => {
    const { calls, onResultChange, confirm } = await renderTab("junk", { apply_junk: { ...removal, applied: 0, skipped: 2, undoJournalPath: null } });
    fireEvent.change(await screen.findByRole("combobox", { name: "Junk action" }), { target: { value: "skip" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply to 2 file(s)" }));
    await screen.findByText("0 applied · 0 failed · 2 skipped");
    expect(confirm).not.toHaveBeenCalled();
    expect(onResultChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
  });

  it("says so when there is no junk", async () => {
    await renderTab("junk", { catalog_hydrate_review: { ...review, junk: [], counts: COUNTS } });
    expect(await screen.findByText("No junk detected. Nice library.")).toBeTruthy();
  });
});
