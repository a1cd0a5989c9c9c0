import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogScanResult } from "../model/discover";
import { ApplyResultCard } from "./ApplyResultCard";
import { CatalogPreserveScreen, PRESERVE_SEARCH_DELAY_MS } from "./CatalogPreserveScreen";
import { CatalogReviewScreen } from "./CatalogReviewScreen";
import type { CatalogReviewApi } from "./reviewApi";
import { fakeReviewApi } from "./reviewTestApi";
import { CLEAN_UP_TABS, type CatalogReviewData } from "./reviewModel";

const EMPTY_COUNTS = { inbox: 0, dedupe: 0, junk: 0, loudness: 0, trimSilence: 0, metadata: 0, rename: 0 };
const emptyReview: CatalogReviewData = { fromCatalog: true, counts: EMPTY_COUNTS, clusters: [], junk: [], loudness: [], trimSilence: [], metadataProposals: [], indexedFiles: [] };

function scanWith(junk: number): CatalogScanResult {
  return {
    startedAt: 0,
    finishedAt: 1,
    durationMs: 1500,
    filesScanned: junk,
    truncated: false,
    warnings: [],
    files: Array.from({ length: junk }, (_, i) => ({ path: `/m/${i}.wav` })),
    clusters: [],
    junk: Array.from({ length: junk }, (_, i) => ({ path: `/m/${i}.wav`, kind: "audio", sizeBytes: 1, confidence: 1, reasons: [] })),
    loudness: [],
    metadataProposals: [],
  };
}

function renderCleanUp(api: CatalogReviewApi, props: Partial<Parameters<typeof CatalogReviewScreen>[0]> = {}) {
  return render(
    <CatalogReviewScreen
      stage="Clean Up"
      allowedTabs={CLEAN_UP_TABS}
      scanResult={null}
      onNewScan={() => undefined}
      onResultChange={() => undefined}
      navigate={() => undefined}
      initialTab={null}
      onInitialTabConsumed={() => undefined}
      api={api}
      {...props}
    />,
  );
}

const base = {
  catalog_list_inbox: { items: [], total: 0 },
  catalog_build_plan: { rows: [], summary: { total: 0, byAction: {} } },
  catalog_list_duplicate_groups: { groups: [], totalReclaimableBytes: 0 },
  catalog_list_ignored_duplicates: { groups: [] },
};

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("CatalogReviewScreen", () => {
  it("counts the scan result until the catalog answers, then the catalog's counts", async () => {
    let answer: (value: CatalogReviewData) => void = () => undefined;
    const { api } = fakeReviewApi({ ...base, catalog_hydrate_review: () => new Promise((resolve) => (answer = resolve)) });
    renderCleanUp(api, { scanResult: scanWith(2) });
    const tabs = screen.getByRole("tablist", { name: "Review category" });
    expect(within(tabs).getByRole("tab", { name: /Junk/ }).textContent).toBe("Junk2");
    await act(async () => answer({ ...emptyReview, counts: { ...EMPTY_COUNTS, junk: 7, dedupe: 1, inbox: 8 } }));
    expect(within(tabs).getByRole("tab", { name: /Junk/ }).textContent).toBe("Junk7");
    expect(within(tabs).getByRole("tab", { name: /All/ }).textContent).toBe("All8");
    expect(screen.getByText(/Scanned 2 files in 1.50 s\. Open items from catalog\./)).toBeTruthy();
  });

  it("shows the empty state with nothing scanned and explains a failed review", async () => {
    const { api } = fakeReviewApi({ ...base, catalog_hydrate_review: emptyReview });
    const view = renderCleanUp(api);
    await screen.findByText("Nothing to review yet");
    expect(screen.getByText("What Norvo Catalog does")).toBeTruthy();
    view.unmount();
    const failing = fakeReviewApi({ ...base, catalog_hydrate_review: new Error("database is locked") });
    renderCleanUp(failing.api, { scanResult: scanWith(1) });
    await screen.findByText("Catalog review unavailable");
    expect(screen.getByText("database is locked - showing in-memory scan result instead.")).toBeTruthy();
  });

  it("lands an inbox Open of another stage's kind on the first allowed tab", async () => {
    const item = { id: "loudness:/a.wav", kind: "loudness", sourcePath: "/a.wav", proposedAction: "normalize", riskLevel: "low", reason: "Measured -20.0 LUFS." };
    const { api } = fakeReviewApi({ ...base, catalog_hydrate_review: emptyReview, catalog_list_inbox: { items: [item], total: 1 } });
    renderCleanUp(api, { initialTab: "junk" });
    await screen.findByText("Nothing to review yet");
    const tabs = screen.getByRole("tablist", { name: "Review category" });
    expect(within(tabs).getByRole("tab", { selected: true }).textContent).toMatch(/^Junk/);
    fireEvent.click(within(tabs).getByRole("tab", { name: /All/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Open" }));
    expect(within(tabs).getByRole("tab", { selected: true }).textContent).toMatch(/^All/);
  });

  it("stages nothing from a plan of keepers and points at the archive setting", async () => {
    const keeper = { id: "keeper:/a.wav", action: "keep", kind: "keeper", sourcePath: "/a.wav", riskLevel: "low", undoAvailable: false, reason: "No person root holds this file." };
    const { api } = fakeReviewApi({ ...base, catalog_hydrate_review: emptyReview, catalog_build_plan: { rows: [keeper], summary: { total: 1, byAction: { keep: 1 } } } });
    const navigate = vi.fn();
    renderCleanUp(api, { navigate });
    const apply = await screen.findByRole("button", { name: "Apply plan (0)" });
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Nothing can be staged yet - set an archive folder in Settings → Organize to give files a destination."));
    expect((apply as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "set an archive folder in Settings → Organize" }));
    expect(navigate).toHaveBeenCalledWith("/settings");
  });

  it("applies staged moves after confirmation and shows the result with undo", async () => {
    localStorage.setItem("norvo-cleanup:settings:v1", JSON.stringify({ organize: { archiveRoot: "/archive" } }));
    const move = { id: "keeper:/a.wav", action: "move", kind: "keeper", sourcePath: "/a.wav", destinationPath: "/archive/a.wav", riskLevel: "low", undoAvailable: true, reason: "" };
    const { api, calls } = fakeReviewApi({
      ...base,
      catalog_hydrate_review: emptyReview,
      catalog_build_plan: { rows: [move], summary: { total: 1, byAction: { move: 1 } } },
      catalog_apply_plan: { applied: 1, failed: 0, skipped: 0, undoJournalPath: "/j/apply.json", errors: [] },
      revert_apply_journal: { reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] },
    });
    const confirm = vi.fn(() => true);
    renderCleanUp(api, { confirm });
    expect(await screen.findByText("1 organize move staged")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Apply plan (1)" }));
    await screen.findByText("1 applied · 0 failed · 0 skipped");
    expect(confirm).toHaveBeenCalledWith("Apply 1 organize move?\nThis changes files on disk. Undo uses the apply journal.");
    const sent = calls.find((call) => call.command === "catalog_apply_plan")?.payload;
    expect(sent).toEqual({ moves: [{ sourcePath: "/a.wav", destinationPath: "/archive/a.wav" }] });
    // A keeper has no inbox item to mark.
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Undo organize apply" }));
    await screen.findByText("Undid 1 change");
  });
});

describe("ApplyResultCard", () => {
  it.each([
    [3, 3, null, "3 permanently deleted. These files cannot be undone."],
    [3, 1, "Undo 2 reversible changes", "1 permanently deleted. These files cannot be undone."],
    [2, 0, "Undo changes", null],
  ])("with %i applied and %i irreversible offers %j", (applied, irreversible, button, warning) => {
    const { api } = fakeReviewApi({});
    render(<ApplyResultCard api={api} outcome={{ applied, failed: 0, skipped: 0, journalPaths: ["/j/a.json"], irreversibleCount: irreversible }} />);
    const undoButtons = screen.queryAllByRole("button").filter((node) => node.textContent?.startsWith("Undo"));
    expect(undoButtons.map((node) => node.textContent)).toEqual(button ? [button] : []);
    if (warning) expect(screen.getByText(warning)).toBeTruthy();
    else expect(screen.queryByText(/permanently deleted/)).toBeNull();
  });

  it("shows an undo failure under the journal", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { api } = fakeReviewApi({ revert_apply_journal: new Error("The journal was changed after it was written; nothing was undone.") });
    render(<ApplyResultCard api={api} outcome={{ applied: 1, failed: 0, skipped: 0, journalPaths: ["/j/a.json"] }} />);
    fireEvent.click(screen.getByRole("button", { name: "Undo changes" }));
    await screen.findByText(/nothing was undone/);
  });
});

describe("CatalogPreserveScreen", () => {
  const item = { id: "/m/a.wav", name: "a.wav", path: "/m/a.wav", preserveStatus: "undecided", online: true, sizeBytes: 2048 };
  it("sends one search 250 ms after the last key", async () => {
    vi.useFakeTimers();
    const { api, calls } = fakeReviewApi({
      catalog_list_preserve_items: { items: [item], total: 1, counts: { preserved: 0, skipped: 0, undecided: 1 } },
    });
    render(<CatalogPreserveScreen navigate={() => undefined} api={api} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(calls).toHaveLength(1);
    const field = screen.getByRole("textbox", { name: "Search preserve queue" });
    for (const text of ["a", "a.", "a.w"]) {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
    }
    expect(calls).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PRESERVE_SEARCH_DELAY_MS);
    });
    expect(calls.map((call) => call.payload)).toEqual([
      { status: "undecided", limit: 100, offset: 0 },
      { status: "undecided", search: "a.w", limit: 100, offset: 0 },
    ]);
  });

  it("marks the selected rows and reloads the first page", async () => {
    const { api, calls } = fakeReviewApi({
      catalog_list_preserve_items: { items: [item], total: 1, counts: { preserved: 0, skipped: 0, undecided: 1 } },
      catalog_set_preserve_mark: { marked: 1 },
    });
    render(<CatalogPreserveScreen navigate={() => undefined} api={api} />);
    fireEvent.click(await screen.findByRole("checkbox", { name: "Select all visible rows" }));
    fireEvent.click(screen.getByRole("button", { name: "Preserve selected" }));
    await waitFor(() => expect(calls.filter((call) => call.command === "catalog_list_preserve_items")).toHaveLength(2));
    expect(calls.find((call) => call.command === "catalog_set_preserve_mark")?.payload).toEqual({ fileIds: ["/m/a.wav"], status: "preserved" });
  });
});
