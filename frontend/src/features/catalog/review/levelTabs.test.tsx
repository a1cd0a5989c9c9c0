import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PresetLibraryClient } from "../../presets";
import type { CatalogScanResult } from "../model/discover";
import { CatalogReviewScreen } from "./CatalogReviewScreen";
import { LoudnessTab, REENCODE_WARNING } from "./LoudnessTab";
import { ORGANIZE_TABS, type CatalogReviewData, type LoudnessMeasurement, type ReviewTab, type TrimSilenceFinding } from "./reviewModel";
import { fakeReviewApi, type Reply } from "./reviewTestApi";

const COUNTS = { inbox: 0, dedupe: 0, junk: 0, loudness: 0, trimSilence: 0, metadata: 0, rename: 0 };
const loudness: LoudnessMeasurement[] = [
  { path: "/m/-loud.flac", integratedLufs: -9.04, loudnessRangeLu: 7.25, truePeakDbtp: -0.96 },
  { path: "/m/Тихо.mp3", integratedLufs: -23.5, loudnessRangeLu: 2, truePeakDbtp: -6.1, note: "Mono" },
  { path: "/m/empty.mp3", integratedLufs: null, loudnessRangeLu: null, truePeakDbtp: null, error: "No audio stream could be decoded." },
];
const trimSilence: TrimSilenceFinding[] = [
  { path: "/m/-loud.flac", leadingSec: 2.004, trailingSec: 1.5, shouldTrim: true },
  { path: "/m/Тихо.mp3", leadingSec: 0.1, trailingSec: null, shouldTrim: false, note: "Edges are short" },
];
const scan = {
  startedAt: 0,
  finishedAt: 1,
  durationMs: 10,
  filesScanned: 3,
  truncated: false,
  warnings: [],
  files: [],
  clusters: [],
  junk: [],
  loudness,
  trimSilence,
  metadataProposals: [],
} as unknown as CatalogScanResult;
const review: CatalogReviewData = {
  fromCatalog: true,
  counts: { ...COUNTS, loudness: 3, trimSilence: 2 },
  clusters: [],
  junk: [],
  loudness,
  trimSilence,
  metadataProposals: [],
  indexedFiles: [],
};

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

async function renderTab(tab: ReviewTab, replies: Record<string, Reply>) {
  const fake = fakeReviewApi({
    catalog_hydrate_review: () => structuredClone(review),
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
      scanResult={scan}
      onNewScan={() => undefined}
      onResultChange={onResultChange}
      navigate={() => undefined}
      initialTab={tab}
      onInitialTabConsumed={() => undefined}
      api={fake.api}
    />,
  );
  await settle();
  return { ...fake, onResultChange };
}

const levelled = (path: string) => ({ ok: true, path });
const leftAlone = (path: string, message: string) => ({ ok: false, path, message });

afterEach(() => localStorage.clear());

describe("Loudness tab", () => {
  it("lists the measurements, chooses only measured files and says how many could not be measured", async () => {
    await renderTab("loudness", {});
    expect(await screen.findByRole("button", { name: "Apply to 2" })).toBeTruthy();
    const loud = screen.getByRole("row", { name: /-loud\.flac/ });
    expect(within(loud).getByText("-9.0 LUFS")).toBeTruthy();
    expect(within(loud).getByText("7.3 LU")).toBeTruthy();
    expect(within(loud).getByText("-1.0 dBTP")).toBeTruthy();
    expect(within(screen.getByRole("row", { name: /Тихо\.mp3/ })).getByText("Mono")).toBeTruthy();
    const empty = screen.getByRole("row", { name: /empty\.mp3/ });
    expect(within(empty).getAllByText("-")).toHaveLength(3);
    expect(within(empty).getByText("No audio stream could be decoded.").className).toContain("text-destructive");
    expect(within(empty).getByRole<HTMLInputElement>("checkbox").disabled).toBe(true);
    expect(screen.getByText("1 of 3 files could not be measured")).toBeTruthy();
    expect(screen.getByText("See the Note column for per-file errors.")).toBeTruthy();
    expect(screen.queryByText(REENCODE_WARNING)).toBeNull();
  });

  it("writes tags with progress, then reduces, marks and undoes only what the tool levelled", async () => {
    localStorage.setItem("norvo-cleanup:settings:v1", JSON.stringify({ undoJournalDir: " /journals " }));
    const answer = deferred<unknown>();
    const { calls, emit, listening, onResultChange } = await renderTab("loudness", {
      apply_loudness: () => answer.promise,
      revert_apply_journal: { reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 2" }));
    expect(screen.getByRole("button", { name: "Applying…" })).toHaveProperty("disabled", true);
    act(() => emit("loudness-progress", { completed: 1, total: 2, currentPath: "/m/Тихо.mp3" }));
    const card = screen.getByText("Applying loudness").closest<HTMLElement>("[data-slot=loudness-progress]")!;
    expect(within(card).getByText("1/2")).toBeTruthy();
    expect(within(card).getByText(/Тихо\.mp3/)).toBeTruthy();
    expect(within(card).getByRole("progressbar")).toBeTruthy();
    await act(async () =>
      answer.resolve({
        ok: 1,
        failed: 0,
        skipped: 1,
        undoJournalPath: "/journals/apply-loudness.json",
        recoveryErrors: ["/m/Тихо.mp3 changed since the scan; it was left alone."],
        results: [levelled("/m/-loud.flac"), leftAlone("/m/Тихо.mp3", "/m/Тихо.mp3 changed since the scan; it was left alone.")],
      }),
    );
    await screen.findByText("1 applied · 0 failed · 1 skipped");
    expect(screen.queryByText("Applying loudness")).toBeNull();
    expect(listening("loudness-progress")).toBe(false);
    expect(calls.find((call) => call.command === "apply_loudness")?.payload).toEqual({
      plan: { reencode: false, writeReplayGain: true, target: "streaming", targetLufs: -14, paths: ["/m/-loud.flac", "/m/Тихо.mp3"] },
      journalBaseDir: "/journals",
    });
    // The skipped file stays listed and open; only the levelled file's loudness item closes.
    expect(onResultChange.mock.calls[0]![0].loudness.map((m: LoudnessMeasurement) => m.path)).toEqual(["/m/Тихо.mp3", "/m/empty.mp3"]);
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ itemIds: ["loudness:/m/-loud.flac"] }));
    await waitFor(() => expect(calls.filter((call) => call.command === "catalog_hydrate_review")).toHaveLength(2));

    fireEvent.click(screen.getByRole("button", { name: "Undo changes" }));
    expect(await screen.findByText("Undid 1 change")).toBeTruthy();
    expect(calls.find((call) => call.command === "revert_apply_journal")?.payload).toEqual({ journalPath: "/journals/apply-loudness.json" });
  });

  it("re-encodes to another target when asked, after warning", async () => {
    const { calls } = await renderTab("loudness", {
      apply_loudness: { ok: 0, failed: 1, skipped: 0, undoJournalPath: null, recoveryErrors: ["x"], results: [leftAlone("/m/-loud.flac", "x")] },
    });
    fireEvent.click(await screen.findByRole("switch", { name: "Re-encode (destructive)" }));
    expect(screen.getByText(REENCODE_WARNING)).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Loudness target" }), { target: { value: "album" } });
    fireEvent.click(within(screen.getByRole("row", { name: /Тихо\.mp3/ })).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Apply to 1" }));
    await screen.findByText("0 applied · 1 failed · 0 skipped");
    expect(calls.find((call) => call.command === "apply_loudness")?.payload).toEqual({
      plan: { reencode: true, writeReplayGain: false, target: "album", targetLufs: -16, paths: ["/m/-loud.flac"] },
    });
    // Nothing was levelled: nothing is marked, and no undo is offered for an empty journal.
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
    expect(screen.queryByRole("button", { name: /^Undo/ })).toBeNull();
  });

  it("shows only the ffmpeg card when every file failed for want of ffmpeg, and cannot apply", async () => {
    const missing = loudness.map((m) => ({ ...m, integratedLufs: null, loudnessRangeLu: null, truePeakDbtp: null, note: undefined, error: "FFmpeg not found" }));
    await renderTab("loudness", { catalog_hydrate_review: { ...review, loudness: missing } });
    expect(await screen.findByText("ffmpeg was not found")).toBeTruthy();
    expect(screen.getByText("ffmpeg was not found, so no audio could be measured. Reinstalling Norvo Suite should restore it, then re-scan.")).toBeTruthy();
    expect(screen.queryByText(/could not be measured$/)).toBeNull();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply to 0" }).disabled).toBe(true);
  });

  it("shows a rejected apply in an error card and leaves the findings as they were", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { calls, onResultChange } = await renderTab("loudness", { apply_loudness: new Error("The target loudness must be a number from -70 to -5 LUFS.") });
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 2" }));
    const card = (await screen.findByText("Apply failed")).closest<HTMLElement>("[data-slot=alert]")!;
    expect(within(card).getByText(/from -70 to -5 LUFS/)).toBeTruthy();
    expect(onResultChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply to 2" }).disabled).toBe(false);
  });

  it("drops an answer that arrives after the tab was left, and stops listening for progress", async () => {
    const answer = deferred<unknown>();
    const { calls, listening, onResultChange } = await renderTab("loudness", { apply_loudness: () => answer.promise });
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 2" }));
    expect(listening("loudness-progress")).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: /^Trim silence/ }));
    await act(async () =>
      answer.resolve({ ok: 1, failed: 0, skipped: 0, undoJournalPath: "/j/late.json", recoveryErrors: [], results: [levelled("/m/-loud.flac")] }),
    );
    await settle();
    expect(listening("loudness-progress")).toBe(false);
    expect(onResultChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
    expect(screen.queryByText("1 applied · 0 failed · 0 skipped")).toBeNull();
  });

  it("says what to do when nothing was measured", async () => {
    await renderTab("loudness", { catalog_hydrate_review: { ...review, loudness: [] } });
    expect(await screen.findByText("No audio files measured. Enable Measure loudness in Discover, then scan again.")).toBeTruthy();
  });

  it("takes target, loudness and re-encode from a saved preset", async () => {
    const user = userEvent.setup();
    const preset = { id: "p1", name: "Podcast", description: "", revision: 1, operation: "cleanup.loudness" as const, settings: { target: "voice", targetLufs: -19, reencode: true } };
    const client: PresetLibraryClient = {
      listPresets: async () => [preset],
      savePreset: async (saved) => saved,
      exportPreset: async () => true,
      importPresetFile: async () => null,
    };
    const fake = fakeReviewApi({
      apply_loudness: { ok: 0, failed: 0, skipped: 2, undoJournalPath: null, recoveryErrors: [], results: [] },
    });
    render(<LoudnessTab measurements={loudness} scanResult={null} api={fake.api} onApplied={() => undefined} presetClient={client} />);
    await user.click(screen.getByRole("button", { name: "Saved presets" }));
    const chooser = screen.getByRole("combobox", { name: "Choose preset" });
    await waitFor(() => expect(within(chooser).getAllByRole("option").length).toBeGreaterThan(0));
    await user.selectOptions(chooser, "p1");
    await user.click(screen.getByRole("button", { name: "Load preset" }));
    await user.click(screen.getByRole("button", { name: "Apply settings" }));
    expect(screen.getByRole<HTMLInputElement>("switch", { name: "Re-encode (destructive)" }).checked).toBe(true);
    await user.click(screen.getByRole("button", { name: "Apply to 2" }));
    await screen.findByText("0 applied · 0 failed · 2 skipped");
    expect(fake.calls.find((call) => call.command === "apply_loudness")?.payload).toEqual({
      plan: { reencode: true, writeReplayGain: false, target: "voice", targetLufs: -19, paths: ["/m/-loud.flac", "/m/Тихо.mp3"] },
    });
  });
});

describe("Trim silence tab", () => {
  it("lists edge silence and chooses only the files worth trimming", async () => {
    await renderTab("trim_silence", {});
    expect(await screen.findByRole("button", { name: "Trim selected (1)" })).toBeTruthy();
    expect(screen.getByText("Cut quiet starts and ends on selected files. Writes a sibling *.trimmed.* file and keeps the original for undo.")).toBeTruthy();
    const loud = screen.getByRole("row", { name: /-loud\.flac/ });
    expect(within(loud).getByText("2.00 s")).toBeTruthy();
    expect(within(loud).getByText("1.50 s")).toBeTruthy();
    const quiet = screen.getByRole("row", { name: /Тихо\.mp3/ });
    expect(within(quiet).getByText("-")).toBeTruthy();
    expect(within(quiet).getByText("Edges are short")).toBeTruthy();
    expect(within(quiet).getByRole<HTMLInputElement>("checkbox").disabled).toBe(true);
  });

  it("trims with a progress card that keeps its last numbers, then marks and undoes the trimmed file", async () => {
    const answer = deferred<unknown>();
    const { calls, emit, onResultChange } = await renderTab("trim_silence", {
      apply_trim_silence: () => answer.promise,
      revert_apply_journal: { reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Trim selected (1)" }));
    expect(screen.getByRole("button", { name: "Trimming…" })).toHaveProperty("disabled", true);
    expect(screen.queryByText("Trimming silence")).toBeNull();
    act(() => emit("trim-silence-progress", { completed: 0, total: 1, currentPath: "/m/-loud.flac" }));
    expect(screen.getByText("0/1")).toBeTruthy();
    act(() => emit("trim-silence-progress", { completed: 1, total: 1 }));
    await act(async () =>
      answer.resolve({
        ok: 1,
        failed: 0,
        skipped: 0,
        undoJournalPath: "/data/journals/apply-trim.json",
        recoveryErrors: [],
        results: [{ ok: true, path: "/m/-loud.flac", outputPath: "/m/-loud.trimmed.flac" }],
      }),
    );
    await screen.findByText("1 applied · 0 failed · 0 skipped");
    const card = screen.getByText("Trimming silence").closest<HTMLElement>("[data-slot=trim-progress]")!;
    expect(within(card).getByText("1/1")).toBeTruthy();
    expect(within(card).getByText(/-loud\.flac/)).toBeTruthy();
    expect(calls.find((call) => call.command === "apply_trim_silence")?.payload).toEqual({ plan: { paths: ["/m/-loud.flac"] } });
    expect(onResultChange.mock.calls[0]![0].trimSilence.map((f: TrimSilenceFinding) => f.path)).toEqual(["/m/Тихо.mp3"]);
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ itemIds: ["trim_silence:/m/-loud.flac"] }));
    fireEvent.click(screen.getByRole("button", { name: "Undo changes" }));
    expect(await screen.findByText("Undid 1 change")).toBeTruthy();
  });

  it("neither reduces nor marks a file the tool left alone", async () => {
    const { calls, onResultChange } = await renderTab("trim_silence", {
      apply_trim_silence: {
        ok: 0,
        failed: 0,
        skipped: 1,
        undoJournalPath: null,
        recoveryErrors: ["/m/-loud.flac changed since the scan; it was left alone."],
        results: [leftAlone("/m/-loud.flac", "/m/-loud.flac changed since the scan; it was left alone.")],
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Trim selected (1)" }));
    await screen.findByText("0 applied · 0 failed · 1 skipped");
    expect(screen.getByText("/m/-loud.flac changed since the scan; it was left alone.")).toBeTruthy();
    expect(onResultChange).not.toHaveBeenCalled();
    expect(calls.some((call) => call.command === "catalog_mark_applied")).toBe(false);
  });

  it("shows a rejected apply in an error card", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await renderTab("trim_silence", { apply_trim_silence: new Error("Choose the files to trim first.") });
    fireEvent.click(await screen.findByRole("button", { name: "Trim selected (1)" }));
    const card = (await screen.findByText("Apply failed")).closest<HTMLElement>("[data-slot=alert]")!;
    expect(within(card).getByText(/Choose the files to trim first/)).toBeTruthy();
  });

  it("says what to do when no edge silence was found", async () => {
    await renderTab("trim_silence", { catalog_hydrate_review: { ...review, trimSilence: [] } });
    expect(await screen.findByText("No edge silence found. Enable Detect edge silence in Discover, then scan again.")).toBeTruthy();
  });
});
