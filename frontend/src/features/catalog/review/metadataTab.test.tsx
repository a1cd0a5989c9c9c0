import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogScanResult } from "../model/discover";
import { CatalogReviewScreen } from "./CatalogReviewScreen";
import { floorFromPreset, metadataFixes, metadataPageLine } from "./metadataModel";
import { ORGANIZE_TABS, type CatalogReviewData, type MetadataProposal } from "./reviewModel";
import { fakeReviewApi, type Reply } from "./reviewTestApi";

const COUNTS = { inbox: 0, dedupe: 0, junk: 0, loudness: 0, trimSilence: 0, metadata: 0, rename: 0 };

const morning: MetadataProposal = {
  path: "/m/2001/01 Morning.mp3",
  meanConfidence: 0.73,
  diffs: [
    { field: "title", current: null, proposed: "Morning", confidence: 0.95, reason: "The title is empty; taken from the file name." },
    { field: "year", current: "1999", proposed: "2001", confidence: 0.5, reason: "The folder 2001 names it." },
  ],
  warnings: ["The file name says track 1 but the tag says 4."],
};
const duo: MetadataProposal = {
  path: "/m/-Артист - Песня.flac",
  meanConfidence: 0.9,
  diffs: [{ field: "artist", current: null, proposed: "-Артист", confidence: 0.9, reason: "The artist is empty; taken from the file name." }],
  warnings: [],
};
const vague: MetadataProposal = {
  path: "/m/track.ogg",
  meanConfidence: 0.6,
  diffs: [{ field: "title", current: null, proposed: "track", confidence: 0.6, reason: "The title is empty; taken from the file name." }],
  warnings: [],
};

function scanWith(metadataProposals: MetadataProposal[]) {
  return {
    startedAt: 0,
    finishedAt: 1,
    durationMs: 10,
    filesScanned: metadataProposals.length,
    truncated: false,
    warnings: [],
    files: [],
    clusters: [],
    junk: [],
    loudness: [],
    metadataProposals,
  } as unknown as CatalogScanResult;
}

function reviewWith(metadataProposals: MetadataProposal[]): CatalogReviewData {
  return {
    fromCatalog: true,
    counts: { ...COUNTS, metadata: metadataProposals.length },
    clusters: [],
    junk: [],
    loudness: [],
    trimSilence: [],
    metadataProposals,
    indexedFiles: [],
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function renderMetadata(proposals: MetadataProposal[], replies: Record<string, Reply> = {}) {
  const fake = fakeReviewApi({
    catalog_hydrate_review: () => structuredClone(reviewWith(proposals)),
    catalog_list_inbox: { items: [], total: 0 },
    catalog_build_plan: { rows: [], summary: { total: 0, byAction: {} } },
    catalog_mark_applied: { marked: 1 },
    ...replies,
  });
  const onResultChange = vi.fn();
  render(
    <CatalogReviewScreen
      stage="Organize"
      allowedTabs={ORGANIZE_TABS}
      scanResult={scanWith(proposals)}
      onNewScan={() => undefined}
      onResultChange={onResultChange}
      navigate={() => undefined}
      initialTab="metadata"
      onInitialTabConsumed={() => undefined}
      api={fake.api}
    />,
  );
  await settle();
  return { ...fake, onResultChange };
}

const floorSlider = () => screen.getByRole<HTMLInputElement>("slider", { name: "Metadata confidence floor" });
const setFloor = (value: number) => fireEvent.change(floorSlider(), { target: { value: String(value) } });
const written = (path: string) => ({ ok: true, path });
const leftAlone = (path: string, message: string) => ({ ok: false, path, message });

afterEach(() => localStorage.clear());

describe("metadata rules", () => {
  it.each([
    [1, 0, "Showing 0-0 of 0 matching proposals."],
    [1, 100, "Showing 1-100 of 100 matching proposals."],
    [2, 101, "Showing 101-101 of 101 matching proposals."],
    [3, 250, "Showing 201-250 of 250 matching proposals."],
    [9, 250, "Showing 201-250 of 250 matching proposals."],
  ])("page %i of %i proposals reads %s", (page, total, line) => {
    expect(metadataPageLine(page, total)).toBe(line);
  });

  it.each([
    [{ confidenceFloor: 0.9 }, 0.9],
    [{ confidenceFloor: 0.83 }, 0.85],
    [{ confidenceFloor: 1.5 }, 0.5],
    [{ confidenceFloor: "0.9" }, 0.5],
    [{}, 0.5],
  ])("a preset of %j sets the floor to %f", (settings, floor) => {
    expect(floorFromPreset(0.5, settings)).toBe(floor);
  });

  it("sends only the changes at or above the floor, and only proposals that have one", () => {
    expect(metadataFixes([morning, duo, vague], 0.9)).toEqual([
      { path: morning.path, fields: { title: "Morning" } },
      { path: duo.path, fields: { artist: "-Артист" } },
    ]);
    expect(metadataFixes([morning, duo, vague], 0.5)).toEqual([
      { path: morning.path, fields: { title: "Morning", year: "2001" } },
      { path: duo.path, fields: { artist: "-Артист" } },
      { path: vague.path, fields: { title: "track" } },
    ]);
  });
});

describe("Metadata tab", () => {
  it("shows one card per proposal with its changes, dimming those under the floor, and its warnings", async () => {
    await renderMetadata([morning, duo, vague]);
    expect(await screen.findByRole("button", { name: "Apply to 3" })).toBeTruthy();
    expect(floorSlider().value).toBe("0.5");
    const card = screen.getByText("01 Morning.mp3").closest<HTMLElement>("[data-slot=metadata-proposal]")!;
    expect(within(card).getByText(/· mean confidence 73%/)).toBeTruthy();
    const title = within(card).getByRole("row", { name: /^title/ });
    expect(within(title).getByText("(empty)")).toBeTruthy();
    expect(within(title).getByText("95%")).toBeTruthy();
    expect(within(card).getByRole("listitem").textContent).toBe("The file name says track 1 but the tag says 4.");
    expect(screen.getByText("Showing 1-3 of 3 matching proposals.")).toBeTruthy();

    setFloor(0.9);
    expect(screen.getByRole("button", { name: "Apply to 2" })).toBeTruthy();
    expect(screen.queryByText("track.ogg")).toBeNull();
    const year = within(screen.getByText("01 Morning.mp3").closest<HTMLElement>("[data-slot=metadata-proposal]")!).getByRole("row", { name: /^year/ });
    expect(year.getAttribute("data-below-floor")).toBe("true");
    expect(within(year).getByText("1999")).toBeTruthy();

    setFloor(1);
    expect(screen.getByText("No proposals meet the current confidence floor.")).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply to 0" }).disabled).toBe(true);
  });

  it("at a floor of 0.9 writes only the changes that reach it, then reduces, marks and undoes only the written files", async () => {
    localStorage.setItem("norvo-cleanup:settings:v1", JSON.stringify({ undoJournalDir: " /journals " }));
    const answer = deferred<unknown>();
    const { calls, onResultChange } = await renderMetadata([morning, duo, vague], {
      apply_metadata_fixes: () => answer.promise,
      revert_apply_journal: { reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] },
    });
    setFloor(0.9);
    fireEvent.click(screen.getByRole("button", { name: "Apply to 2" }));
    expect(screen.getByRole("button", { name: "Applying…" })).toHaveProperty("disabled", true);
    expect(floorSlider().disabled).toBe(true);
    const skipped = `${duo.path} changed since the scan; it was left alone.`;
    await act(async () =>
      answer.resolve({
        ok: 1,
        failed: 0,
        skipped: 1,
        undoJournalPath: "/journals/apply_metadata_fixes.json",
        recoveryErrors: [skipped],
        results: [written(morning.path), leftAlone(duo.path, skipped)],
      }),
    );
    await screen.findByText("1 applied · 0 failed · 1 skipped");
    expect(calls.find((call) => call.command === "apply_metadata_fixes")?.payload).toEqual({
      fixes: [
        { path: morning.path, fields: { title: "Morning" } },
        { path: duo.path, fields: { artist: "-Артист" } },
      ],
      journalBaseDir: "/journals",
    });
    // The skipped file keeps its proposal; only the written file's metadata item closes.
    expect(onResultChange.mock.calls[0]![0].metadataProposals.map((proposal: MetadataProposal) => proposal.path)).toEqual([duo.path, vague.path]);
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ itemIds: [`metadata:${morning.path}`] }));
    await waitFor(() => expect(calls.filter((call) => call.command === "catalog_hydrate_review")).toHaveLength(2));

    fireEvent.click(screen.getByRole("button", { name: "Undo changes" }));
    expect(await screen.findByText("Undid 1 change")).toBeTruthy();
    expect(calls.find((call) => call.command === "revert_apply_journal")?.payload).toEqual({ journalPath: "/journals/apply_metadata_fixes.json" });
  });

  it("pages 100 proposals at a time, applies to every matching one, and goes back to page 1 when the floor moves", async () => {
    const many = Array.from({ length: 150 }, (_, index): MetadataProposal => ({
      ...vague,
      path: `/m/${String(index).padStart(3, "0")} song.ogg`,
      diffs: [{ ...vague.diffs[0]!, confidence: index < 120 ? 0.9 : 0.6 }],
    }));
    const { calls } = await renderMetadata(many, {
      apply_metadata_fixes: { ok: 0, failed: 0, skipped: 0, undoJournalPath: null, recoveryErrors: [], results: [] },
    });
    expect(await screen.findByText("Showing 1-100 of 150 matching proposals.")).toBeTruthy();
    expect(screen.getAllByRole("heading", { name: /song\.ogg$/ })).toHaveLength(100);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Previous" }).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("Showing 101-150 of 150 matching proposals.")).toBeTruthy();
    expect(screen.getAllByRole("heading", { name: /song\.ogg$/ })).toHaveLength(50);
    expect(screen.getByRole("heading", { name: "149 song.ogg" })).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Next" }).disabled).toBe(true);

    setFloor(0.9);
    expect(screen.getByText("Showing 1-100 of 120 matching proposals.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Apply to 120" }));
    await screen.findByText("0 applied · 0 failed · 0 skipped");
    const sent = (calls.find((call) => call.command === "apply_metadata_fixes")?.payload as { fixes: unknown[] }).fixes;
    expect(sent).toHaveLength(120);
    // Nothing written: nothing is marked.
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
  });

  it("says so when nothing is proposed", async () => {
    await renderMetadata([]);
    expect(await screen.findByText("No metadata changes proposed. Either everything looks fine or the metadata category was disabled.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Apply to/ })).toBeNull();
  });

  it("shows a rejected apply in an error card and leaves the proposals as they were", async () => {
    const { calls, onResultChange } = await renderMetadata([duo], { apply_metadata_fixes: new Error("Choose the metadata fixes to apply first.") });
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 1" }));
    const card = (await screen.findByText("Apply failed")).closest<HTMLElement>("[data-slot=alert]")!;
    expect(within(card).getByText(/Choose the metadata fixes/)).toBeTruthy();
    expect(onResultChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply to 1" }).disabled).toBe(false);
  });
});
