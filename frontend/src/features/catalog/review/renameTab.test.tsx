import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PresetLibraryClient } from "../../presets";
import type { CatalogScanResult } from "../model/discover";
import { CatalogReviewScreen } from "./CatalogReviewScreen";
import { RenameTab } from "./RenameTab";
import { pageLabel, pageRows, reduceScanByRenames, renameChoiceFromPreset, type RenamePlanRow } from "./renameModel";
import { ORGANIZE_TABS, type CatalogReviewData, type ReviewTab } from "./reviewModel";
import { fakeReviewApi, type Reply } from "./reviewTestApi";

const COUNTS = { inbox: 0, dedupe: 0, junk: 0, loudness: 0, trimSilence: 0, metadata: 0, rename: 0 };
const scan = {
  startedAt: 0,
  finishedAt: 1,
  durationMs: 10,
  filesScanned: 3,
  truncated: false,
  warnings: [],
  files: [{ path: "/m/IMG_1.jpg" }, { path: "/m/-intro.flac" }, { path: "/m/notes.txt" }],
  clusters: [{ id: "c1", members: [{ path: "/m/IMG_1.jpg" }, { path: "/m/copy.jpg" }] }],
  junk: [{ path: "/m/notes.txt" }],
  loudness: [{ path: "/m/-intro.flac" }],
  trimSilence: [{ path: "/m/-intro.flac", leadingSec: 2, trailingSec: 1, shouldTrim: true }],
  metadataProposals: [{ path: "/m/-intro.flac" }],
} as unknown as CatalogScanResult;
const review: CatalogReviewData = {
  fromCatalog: false,
  counts: COUNTS,
  clusters: [],
  junk: [],
  loudness: [],
  trimSilence: [],
  metadataProposals: [],
  indexedFiles: [],
};

const row = (inputPath: string, outputPath: string, warning: string | null = null): RenamePlanRow => ({
  inputPath,
  outputPath,
  changed: inputPath !== outputPath,
  warning,
});
const plan = {
  rows: [
    row("/m/IMG_1.jpg", "/m/2018-07-14 Lake trip.jpg"),
    row("/m/-intro.flac", "/m/01 Intro.flac"),
    row("/m/notes.txt", "/m/notes.txt", "This file has no title, so it keeps its name."),
  ],
  unresolvedCollisions: [],
};

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function renderScreen(tab: ReviewTab, replies: Record<string, Reply>, scanResult: CatalogScanResult | null = scan) {
  const fake = fakeReviewApi({
    catalog_hydrate_review: () => structuredClone(review),
    catalog_list_inbox: { items: [], total: 0 },
    catalog_build_plan: { rows: [], summary: { total: 0, byAction: {} } },
    catalog_mark_applied: { marked: 1 },
    ...replies,
  });
  const onResultChange = vi.fn();
  const view = render(
    <CatalogReviewScreen
      stage="Organize"
      allowedTabs={ORGANIZE_TABS}
      scanResult={scanResult}
      onNewScan={() => undefined}
      onResultChange={onResultChange}
      navigate={() => undefined}
      initialTab={tab}
      onInitialTabConsumed={() => undefined}
      api={fake.api}
    />,
  );
  await settle();
  return { ...fake, onResultChange, view };
}

afterEach(() => localStorage.clear());

describe("rename rules", () => {
  const rows = Array.from({ length: 250 }, (_, index) => index + 1);
  it.each([
    [250, 3, "Showing 201-250 of 250 rows.", 201, 250],
    [250, 1, "Showing 1-100 of 250 rows.", 1, 100],
    [250, 9, "Showing 201-250 of 250 rows.", 201, 250],
    [101, 2, "Showing 101-101 of 101 rows.", 101, 101],
    [100, 1, null, 1, 100],
  ])("%i rows on page %i read %s", (total, page, label, first, last) => {
    expect(pageLabel(total, page)).toBe(label);
    const shown = pageRows(rows.slice(0, total), page);
    expect([shown[0], shown.at(-1), shown.length]).toEqual([first, last, last - first + 1]);
  });

  it("moves every renamed file to its new path in every list of the scan result", () => {
    const reduced = reduceScanByRenames(scan, [
      { inputPath: "/m/IMG_1.jpg", outputPath: "/m/Lake.jpg" },
      { inputPath: "/m/-intro.flac", outputPath: "/m/01 Intro.flac" },
    ])!;
    expect(reduced.files.map((file) => file.path)).toEqual(["/m/Lake.jpg", "/m/01 Intro.flac", "/m/notes.txt"]);
    expect((reduced.clusters[0]!.members as { path: string }[]).map((member) => member.path)).toEqual(["/m/Lake.jpg", "/m/copy.jpg"]);
    expect(reduced.junk).toEqual([{ path: "/m/notes.txt" }]);
    expect(reduced.loudness).toEqual([{ path: "/m/01 Intro.flac" }]);
    expect(reduced.trimSilence?.[0]?.path).toBe("/m/01 Intro.flac");
    expect(reduced.metadataProposals).toEqual([{ path: "/m/01 Intro.flac" }]);
    expect(reduceScanByRenames(null, [{ inputPath: "/a", outputPath: "/b" }])).toBeNull();
  });

  it.each([
    [{ template: { filenameTemplate: "{artist} - {title}.{ext}", lowercase: true } }, { filenameTemplate: "{artist} - {title}.{ext}", folderTemplate: "", asciiOnly: false, underscoreSpaces: false, lowercase: true }],
    [{ template: { filenameTemplate: 7, asciiOnly: "yes", folderTemplate: "{album}" } }, { filenameTemplate: "{originalName}.{ext}", folderTemplate: "{album}", asciiOnly: false, underscoreSpaces: false, lowercase: false }],
    [{}, { filenameTemplate: "{originalName}.{ext}", folderTemplate: "", asciiOnly: false, underscoreSpaces: false, lowercase: false }],
  ])("a saved preset %j replaces the template and keeps the output root", (settings, template) => {
    const current = { template: { filenameTemplate: "x", folderTemplate: "y", asciiOnly: true, underscoreSpaces: true, lowercase: true }, outputRoot: "/out" };
    expect(renameChoiceFromPreset(current, settings)).toEqual({ template, outputRoot: "/out" });
  });
});

describe("Rename tab", () => {
  it("previews with the settings' template, applies only sound renames, follows them and undoes", async () => {
    localStorage.setItem(
      "norvo-cleanup:settings:v1",
      JSON.stringify({ undoJournalDir: "/journals", renameTemplate: { filenameTemplate: "{date} {originalName}.{ext}", underscoreSpaces: true } }),
    );
    const { calls, onResultChange } = await renderScreen("rename", {
      plan_rename: plan,
      apply_rename: {
        ok: 1,
        failed: 0,
        skipped: 1,
        undoJournalPath: "/journals/apply_rename-1.json",
        recoveryErrors: ["/m/IMG_1.jpg changed since the rename was previewed; it was left alone."],
        results: [
          { ok: false, inputPath: "/m/IMG_1.jpg", outputPath: "/m/2018-07-14 Lake trip.jpg", message: "/m/IMG_1.jpg changed since the rename was previewed; it was left alone." },
          { ok: true, inputPath: "/m/-intro.flac", outputPath: "/m/01 Intro.flac" },
        ],
      },
      revert_rename_journal: { reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] },
    });
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Filename" }).value).toBe("{date} {originalName}.{ext}");
    expect(screen.getByRole<HTMLInputElement>("switch", { name: "Underscore spaces" }).checked).toBe(true);
    expect(screen.getByText("{parentDir}")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /rename\(s\)$/ })).toBeNull();
    fireEvent.change(screen.getByRole("textbox", { name: "Output root (optional)" }), { target: { value: " /sorted " } });
    fireEvent.click(screen.getByRole("button", { name: "Preview rename" }));

    expect(await screen.findByText("2 changed · 1 warning(s) · 0 collision group(s)")).toBeTruthy();
    expect(calls.find((call) => call.command === "plan_rename")?.payload).toEqual({
      files: ["/m/IMG_1.jpg", "/m/-intro.flac", "/m/notes.txt"],
      template: { filenameTemplate: "{date} {originalName}.{ext}", folderTemplate: "", asciiOnly: false, underscoreSpaces: true, lowercase: false, outputRoot: "/sorted" },
      autoResolveCollisions: true,
    });
    const warned = screen.getByRole("row", { name: /notes\.txt/ });
    expect(within(warned).getByText("(unchanged)")).toBeTruthy();
    expect(within(warned).getByText("This file has no title, so it keeps its name.").className).toContain("text-warning");
    expect(within(screen.getByRole("row", { name: /-intro\.flac/ })).getByText("will rename").className).toContain("text-success");

    fireEvent.click(screen.getByRole("button", { name: "Apply 2 rename(s)" }));
    expect(await screen.findByText("1 applied · 0 failed · 1 skipped")).toBeTruthy();
    expect(calls.find((call) => call.command === "apply_rename")?.payload).toEqual({ rows: [plan.rows[0], plan.rows[1]], journalBaseDir: "/journals" });
    expect(screen.getByText("/m/IMG_1.jpg changed since the rename was previewed; it was left alone.")).toBeTruthy();
    // Only the renamed file's rename proposal closes, and the scan result follows it to its new name.
    await waitFor(() => expect(calls.find((call) => call.command === "catalog_mark_applied")?.payload).toEqual({ itemIds: ["rename:/m/-intro.flac"] }));
    const reduced = onResultChange.mock.calls[0]![0] as CatalogScanResult;
    expect(reduced.files.map((file) => file.path)).toEqual(["/m/IMG_1.jpg", "/m/01 Intro.flac", "/m/notes.txt"]);

    fireEvent.click(screen.getByRole("button", { name: "Undo renames" }));
    expect(await screen.findByText("Undid 1 change")).toBeTruthy();
    // The rename's undo takes only a rename's journal.
    expect(calls.find((call) => call.command === "revert_rename_journal")?.payload).toEqual({ journalPath: "/journals/apply_rename-1.json" });
    expect(calls.some((call) => call.command === "revert_apply_journal")).toBe(false);
  });

  it("lists a renamed file under its new path in the Trim silence tab of the same scan result", async () => {
    const { onResultChange, view, api } = await renderScreen("rename", {
      plan_rename: plan,
      apply_rename: {
        ok: 1,
        failed: 0,
        skipped: 0,
        undoJournalPath: "/j/r.json",
        recoveryErrors: [],
        results: [{ ok: true, inputPath: "/m/-intro.flac", outputPath: "/m/01 Intro.flac" }],
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Preview rename" }));
    fireEvent.click(await screen.findByRole("button", { name: "Apply 2 rename(s)" }));
    await waitFor(() => expect(onResultChange).toHaveBeenCalled());
    view.rerender(
      <CatalogReviewScreen
        stage="Organize"
        allowedTabs={ORGANIZE_TABS}
        scanResult={onResultChange.mock.calls[0]![0]}
        onNewScan={() => undefined}
        onResultChange={onResultChange}
        navigate={() => undefined}
        initialTab="trim_silence"
        onInitialTabConsumed={() => undefined}
        api={api}
      />,
    );
    expect(await screen.findByRole("row", { name: /01 Intro\.flac/ })).toBeTruthy();
    expect(screen.queryByRole("row", { name: /-intro\.flac/ })).toBeNull();
  });

  it("shows a plan of 250 rows a hundred at a time", async () => {
    const files = Array.from({ length: 250 }, (_, index) => ({ path: `/m/f${String(index + 1).padStart(3, "0")}.txt` }));
    const big = { rows: files.map((file) => row(file.path, file.path.replace("/f", "/g"))), unresolvedCollisions: [] };
    await renderScreen("rename", { plan_rename: big }, { ...scan, files });
    fireEvent.click(screen.getByRole("button", { name: "Preview rename" }));
    expect(await screen.findByText("Showing 1-100 of 250 rows.")).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Previous" }).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("Showing 201-250 of 250 rows.")).toBeTruthy();
    const table = screen.getByRole("table");
    expect(within(table).getAllByRole("row")).toHaveLength(51);
    expect(within(table).getByRole("row", { name: /f201\.txt/ })).toBeTruthy();
    expect(within(table).queryByRole("row", { name: /f200\.txt/ })).toBeNull();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Next" }).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Apply 250 rename(s)" })).toBeTruthy();
  });

  it("counts collision groups and offers nothing to apply when every row is held back", async () => {
    const held = {
      rows: [row("/m/IMG_1.jpg", "/m/x.jpg", "Another file would get the same name."), row("/m/-intro.flac", "/m/-intro.flac")],
      unresolvedCollisions: [{ outputPath: "/m/x.jpg", inputPaths: ["/m/IMG_1.jpg", "/m/copy.jpg"] }],
    };
    const { calls } = await renderScreen("rename", { plan_rename: held });
    fireEvent.click(screen.getByRole("button", { name: "Preview rename" }));
    expect(await screen.findByText("1 changed · 1 warning(s) · 1 collision group(s)")).toBeTruthy();
    expect(within(screen.getByRole("row", { name: /-intro\.flac/ })).getByText("no change")).toBeTruthy();
    const apply = screen.getByRole<HTMLButtonElement>("button", { name: "Apply 0 rename(s)" });
    expect(apply.disabled).toBe(true);
    fireEvent.click(apply);
    expect(calls.some((call) => call.command === "apply_rename")).toBe(false);
  });

  it("shows a rejected preview or apply in the rename error card", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { onResultChange } = await renderScreen("rename", {
      plan_rename: plan,
      apply_rename: new Error("The undo journal folder /nope could not be created."),
    });
    fireEvent.click(screen.getByRole("button", { name: "Preview rename" }));
    fireEvent.click(await screen.findByRole("button", { name: "Apply 2 rename(s)" }));
    const card = (await screen.findByText("Rename error")).closest<HTMLElement>("[data-slot=alert]")!;
    expect(within(card).getByText(/could not be created/)).toBeTruthy();
    expect(onResultChange).not.toHaveBeenCalled();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply 2 rename(s)" }).disabled).toBe(false);
  });

  it("says there is nothing in scope without candidates", async () => {
    await renderScreen("rename", {}, { ...scan, files: [] });
    expect(screen.getByText("No files in scope.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Preview rename" })).toBeNull();
  });

  it("takes a saved preset's template, keeping the output root and dropping the plan", async () => {
    const user = userEvent.setup();
    const preset = { id: "p1", name: "Music", description: "", revision: 1, operation: "cleanup.rename" as const, settings: { template: { filenameTemplate: "{trackNumber} {title}.{ext}", folderTemplate: "{album}" } } };
    const client: PresetLibraryClient = {
      listPresets: async () => [preset],
      savePreset: async (saved) => saved,
      exportPreset: async () => true,
      importPresetFile: async () => null,
    };
    const fake = fakeReviewApi({ plan_rename: plan });
    render(<RenameTab candidates={["/m/a.flac"]} scanResult={null} api={fake.api} onApplied={() => undefined} presetClient={client} />);
    await user.type(screen.getByRole("textbox", { name: "Output root (optional)" }), "/out");
    await user.click(screen.getByRole("button", { name: "Preview rename" }));
    expect(await screen.findByText("2 changed · 1 warning(s) · 0 collision group(s)")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Saved presets" }));
    const chooser = screen.getByRole("combobox", { name: "Choose preset" });
    await waitFor(() => expect(within(chooser).getAllByRole("option").length).toBeGreaterThan(0));
    await user.selectOptions(chooser, "p1");
    await user.click(screen.getByRole("button", { name: "Load preset" }));
    await user.click(screen.getByRole("button", { name: "Apply settings" }));
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Filename" }).value).toBe("{trackNumber} {title}.{ext}");
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Folder (optional)" }).value).toBe("{album}");
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Output root (optional)" }).value).toBe("/out");
    expect(screen.queryByText(/changed ·/)).toBeNull();
  });
});
