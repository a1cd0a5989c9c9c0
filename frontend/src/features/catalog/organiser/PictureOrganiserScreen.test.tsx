import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PresetLibraryClient } from "../../presets";
import { catalogEventProblems, catalogReplyProblems } from "../../../test/catalogContract";
import type { PictureAnalysisProgress, PictureItem, PictureOrganiserApi } from "./organiserApi";
import { PictureOrganiserScreen } from "./PictureOrganiserScreen";

const presets: PresetLibraryClient = {
  listPresets: async () => [],
  savePreset: async (saved) => saved,
  exportPreset: async () => true,
  importPresetFile: async () => null,
};

function item(name: string): PictureItem {
  return {
    fileId: `/photos/${name}`,
    name,
    path: `/photos/${name}`,
    ext: "jpg",
    sizeBytes: 1000,
    width: 640,
    height: 480,
    primaryCategory: "camera",
    effectiveDate: { iso: "2019-07-04T13:05:00", yearMonth: "2019-07", source: "exif", confidence: "high" },
    scores: [{ category: "camera", signals: [{ label: "Camera EXIF (Canon)" }] }],
  };
}

const job = {
  id: "picture-analysis-1",
  status: "running",
  phase: "analyze",
  rootPaths: ["/photos"],
  discovered: 4,
  eligible: 4,
  analyzed: 1,
  skipped: 0,
  failed: 0,
  reused: 0,
  remaining: 3,
  currentRoot: "/photos",
  message: "Reading dates, sizes and camera details.",
  startedAt: 1,
  updatedAt: 1,
  finishedAt: null,
  error: null,
};

const copyJob = {
  id: "picture-copy-1",
  status: "planned",
  planned: 2,
  destinationRoot: "/sorted",
  layout: "primary_category",
  message: "2 picture(s) planned. Nothing is written until you apply the plan.",
  requiredBytes: 2000,
  freeBytes: 90000,
  copied: 0,
  skipped: 0,
  failed: 0,
  createdAt: 1,
  updatedAt: 1,
};

type Reply = unknown | ((payload: never) => unknown);

/** The organiser's commands answered from `replies`, each answer held to the module's contract. */
function fakeOrganiser(replies: Record<string, Reply>) {
  const calls: { command: string; payload: unknown }[] = [];
  let progress: ((payload: PictureAnalysisProgress) => void) | null = null;
  const base: Record<string, Reply> = {
    catalog_list_roots: { roots: [{ id: "/photos", label: "Photos", rootPath: "/photos", registeredAt: 1, lastSeenAt: 1, fileCount: 4, online: true, lastScanAt: null }] },
    picture_model_status: { status: { state: "not installed", message: "Searching by description needs a local model." } },
    picture_list_collections: { collections: [{ id: "all", name: "All pictures", kind: "all", count: 2 }, { id: "year:2019", name: "2019", kind: "year", count: 1 }] },
    picture_get_analysis_job: { job: null },
    picture_list_items: { items: [item("a.jpg"), item("b.jpg")], total: 2 },
  };
  const all = { ...base, ...replies };
  const send = (command: string) => async (payload: unknown) => {
    calls.push({ command, payload });
    const reply = all[command];
    if (reply === undefined) throw new Error(`no answer for ${command}`);
    const value = await (typeof reply === "function" ? (reply as (payload: unknown) => unknown)(payload) : reply);
    if (value instanceof Error) throw value;
    expect(catalogReplyProblems(command, value), command).toEqual([]);
    return value;
  };
  const api = {
    catalogListRoots: send("catalog_list_roots"),
    pictureModelStatus: send("picture_model_status"),
    pictureInstallModel: send("picture_install_model"),
    pictureListCollections: send("picture_list_collections"),
    pictureGetAnalysisJob: send("picture_get_analysis_job"),
    pictureStartAnalysis: send("picture_start_analysis"),
    pictureCancelAnalysis: send("picture_cancel_analysis"),
    pictureListItems: send("picture_list_items"),
    pictureSemanticSearch: send("picture_semantic_search"),
    pictureSetLabels: send("picture_set_labels"),
    pictureBuildCopyPlan: send("picture_build_copy_plan"),
    pictureApplyCopyPlan: send("picture_apply_copy_plan"),
    pictureUndoCopy: send("picture_undo_copy"),
    onAnalysisProgress: (handler: (payload: PictureAnalysisProgress) => void) => {
      progress = handler;
      return () => {
        progress = null;
      };
    },
  } as unknown as PictureOrganiserApi;
  const emit = (payload: PictureAnalysisProgress) => {
    expect(catalogEventProblems("picture-analysis-progress", payload)).toEqual([]);
    act(() => progress?.(payload));
  };
  const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => call.payload);
  return { api, calls, emit, sent };
}

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

function searchReply(names: string[]) {
  return { items: names.map(item), total: names.length, mode: "filename", message: "Searching by description needs a local model; these results match file names only." };
}

function cardNames(): string[] {
  const grid = document.querySelector('[data-slot="picture-grid"]');
  return grid ? Array.from(grid.querySelectorAll("button .font-medium")).map((node) => node.textContent ?? "") : [];
}

afterEach(() => {
  localStorage.clear();
});

describe("the picture organiser", () => {
  it("follows its own analysis job's progress and ignores another job's events", async () => {
    const fake = fakeOrganiser({ picture_get_analysis_job: { job } });
    render(<PictureOrganiserScreen api={fake.api} presetClient={presets} />);
    await screen.findByText("Job picture-analysis-1 - running (analyze)");
    expect(screen.getByText("Analyzed 1 · Reused 0 · Skipped 0 · Failed 0 · Remaining 3")).toBeTruthy();

    const event = { jobId: job.id, status: "running", phase: "analyze", discovered: 4, eligible: 4, analyzed: 2, skipped: 1, failed: 0, reused: 0, remaining: 1, currentRoot: "/photos", message: "Reading." } as const;
    fake.emit(event);
    expect(screen.getByText("Analyzed 2 · Reused 0 · Skipped 1 · Failed 0 · Remaining 1")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("75");

    fake.emit({ ...event, jobId: "picture-analysis-2", analyzed: 4, remaining: 0, status: "complete", phase: "done" });
    expect(screen.getByText("Job picture-analysis-1 - running (analyze)")).toBeTruthy();
    expect(screen.getByText("Analyzed 2 · Reused 0 · Skipped 1 · Failed 0 · Remaining 1")).toBeTruthy();

    fake.emit({ ...event, analyzed: 3, remaining: 0, status: "complete", phase: "done" });
    expect(screen.getByText("Job picture-analysis-1 - complete (done)")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
  });

  it("reloads on each keystroke and shows only the answer for the current search and collection", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<unknown>>>();
    const fake = fakeOrganiser({
      picture_semantic_search: (payload: { query: string; collectionId: string }) => {
        const key = `${payload.query}|${payload.collectionId}`;
        if (!answers.has(key)) answers.set(key, deferred<unknown>());
        return answers.get(key)!.promise;
      },
    });
    render(<PictureOrganiserScreen api={fake.api} presetClient={presets} />);
    fireEvent.click(screen.getByRole("tab", { name: "Gallery" }));
    await waitFor(() => expect(cardNames()).toEqual(["a.jpg", "b.jpg"]));

    const field = screen.getByRole("textbox", { name: "Search filename or describe the picture" });
    fireEvent.change(field, { target: { value: "s" } });
    fireEvent.change(field, { target: { value: "se" } });
    fireEvent.change(field, { target: { value: "sea" } });
    await waitFor(() => expect(fake.sent("picture_semantic_search").map((payload) => (payload as { query: string }).query)).toEqual(["s", "se", "sea"]));

    // The newest answer arrives first, the older ones after it.
    await act(async () => answers.get("sea|all")!.resolve(searchReply(["sea.jpg"])));
    await act(async () => answers.get("s|all")!.resolve(searchReply(["s1.jpg", "s2.jpg", "s3.jpg"])));
    await act(async () => answers.get("se|all")!.resolve(searchReply(["se.jpg"])));
    expect(cardNames()).toEqual(["sea.jpg"]);
    expect(screen.getByText("1 picture(s)")).toBeTruthy();
    expect(screen.getByText("Search mode: filename")).toBeTruthy();

    // A collection chosen while a search is on its way wins over that search.
    fireEvent.change(field, { target: { value: "sun" } });
    fireEvent.click(screen.getByRole("button", { name: "2019" }));
    await waitFor(() => expect(answers.has("sun|year:2019")).toBe(true));
    await act(async () => answers.get("sun|year:2019")!.resolve(searchReply(["sun 2019.jpg"])));
    await act(async () => answers.get("sun|all")!.resolve(searchReply(["sun any year.jpg"])));
    expect(cardNames()).toEqual(["sun 2019.jpg"]);
  });

  it("plans the whole collection from the Copy plan tab and refuses to apply a plan that failed its preflight", async () => {
    const blocked = { ...copyJob, status: "preflight_failed", freeBytes: 100, message: "Not enough free space at the destination." };
    const fake = fakeOrganiser({
      picture_build_copy_plan: {
        job: blocked,
        items: [{ id: "copy-1", sourcePath: "/photos/a.jpg", destinationPath: "/sorted/2019/2019-07/camera/a.jpg", collision: "none", reason: "Dated by EXIF" }],
        blockedReason: "Not enough free space at the destination.",
      },
    });
    render(<PictureOrganiserScreen api={fake.api} presetClient={presets} />);
    fireEvent.click(screen.getByRole("tab", { name: "Gallery" }));
    await waitFor(() => expect(cardNames()).toEqual(["a.jpg", "b.jpg"]));
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Plan copy (all)" }).disabled).toBe(true);

    fireEvent.click(screen.getByRole("tab", { name: "Copy plan" }));
    fireEvent.click(screen.getByRole("button", { name: "Build plan" }));
    expect(screen.getByRole("alert").textContent).toContain("Choose a destination folder");
    expect(fake.sent("picture_build_copy_plan")).toEqual([]);

    fireEvent.change(screen.getByRole("textbox", { name: "Destination root" }), { target: { value: "  /sorted  " } });
    fireEvent.click(screen.getByRole("button", { name: "Build plan" }));
    await screen.findByText("Showing all 1 planned copies.");
    expect(fake.sent("picture_build_copy_plan")).toEqual([{ destinationRoot: "/sorted", layout: "primary_category", collisionPolicy: "rename", collectionIds: ["all"] }]);
    expect(screen.getByRole("alert").textContent).toContain("Not enough free space at the destination.");
    expect(screen.getByText(/Free space 100 B · Need 2000 B/)).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Apply copy" }).disabled).toBe(true);
  });

  it("copies the chosen pictures after confirming, then undoes the verified copies", async () => {
    const confirm = vi.fn(() => true);
    const fake = fakeOrganiser({
      picture_build_copy_plan: {
        job: copyJob,
        items: [
          { id: "copy-1", sourcePath: "/photos/b.jpg", destinationPath: "/sorted/2019/2019-07/camera/b.jpg", collision: "none", reason: "Dated by EXIF" },
        ],
      },
      picture_apply_copy_plan: { job: { ...copyJob, status: "completed", copied: 1, resultsLogPath: "/data/picture-copies/picture-copy-1.tsv" } },
      picture_undo_copy: { job: { ...copyJob, status: "undone", copied: 1, removed: 1, kept: 0 } },
    });
    render(<PictureOrganiserScreen api={fake.api} confirm={confirm} presetClient={presets} />);
    fireEvent.click(screen.getByRole("tab", { name: "Gallery" }));
    await waitFor(() => expect(cardNames()).toEqual(["a.jpg", "b.jpg"]));
    fireEvent.click(screen.getByRole("button", { name: /b\.jpg/ }));
    expect(screen.getByText("2019-07-04T13:05:00 (exif, high)")).toBeTruthy();
    expect(screen.getByText("Camera EXIF (Canon)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Plan copy (1)" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Destination root" }), { target: { value: "/sorted" } });
    fireEvent.click(screen.getByRole("button", { name: "Build plan" }));
    await screen.findByText("Showing all 1 planned copies.");
    expect(fake.sent("picture_build_copy_plan")[0]).toMatchObject({ collectionIds: ["all"], fileIds: ["/photos/b.jpg"] });

    fireEvent.click(screen.getByRole("button", { name: "Apply copy" }));
    expect(confirm).toHaveBeenCalledWith("Copy 1 picture(s) to /sorted? This writes new files on disk. Sources stay read-only.");
    await screen.findByText("Status: completed");
    expect(screen.getByText("Copied 1 · Skipped 0 · Failed 0")).toBeTruthy();
    expect(screen.getByText("/data/picture-copies/picture-copy-1.tsv")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Undo verified copies" }));
    await screen.findByText("Status: undone");
    expect(fake.sent("picture_undo_copy")).toEqual([{ jobId: "picture-copy-1" }]);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Undo verified copies" }).disabled).toBe(true);
  });

  it("labels the selection for the chosen collection and reloads, but never for all pictures", async () => {
    const fake = fakeOrganiser({ picture_set_labels: { labelled: 1 } });
    render(<PictureOrganiserScreen api={fake.api} presetClient={presets} />);
    fireEvent.click(screen.getByRole("tab", { name: "Gallery" }));
    await waitFor(() => expect(cardNames()).toEqual(["a.jpg", "b.jpg"]));
    fireEvent.click(screen.getByRole("button", { name: /a\.jpg/ }));
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Not this" }).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "2019" }));
    await waitFor(() => expect(fake.sent("picture_list_items")).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Not this" }));
    await waitFor(() => expect(fake.sent("picture_list_items")).toHaveLength(3));
    expect(fake.sent("picture_set_labels")).toEqual([{ labels: [{ fileId: "/photos/a.jpg", collectionId: "year:2019", label: "negative" }] }]);
    expect(screen.getByRole("button", { name: "Plan copy (all)" })).toBeTruthy();
  });

  it("shows a refused model pack's sentence and asks for a path first", async () => {
    const fake = fakeOrganiser({ picture_install_model: new Error("Local model packs are not supported in this build.") });
    render(<PictureOrganiserScreen api={fake.api} presetClient={presets} />);
    await screen.findByText("Model: not installed");
    fireEvent.click(screen.getByRole("button", { name: "Install model pack" }));
    expect(screen.getByRole("alert").textContent).toContain("Enter a local model pack folder path");
    fireEvent.change(screen.getByRole("textbox", { name: "Model pack path" }), { target: { value: " /packs/one " } });
    fireEvent.click(screen.getByRole("button", { name: "Install model pack" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Local model packs are not supported in this build."));
    expect(fake.sent("picture_install_model")).toEqual([{ sourcePath: "/packs/one" }]);
    within(screen.getByRole("alert")).getByRole("button", { name: "Dismiss" }).click();
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });
});
