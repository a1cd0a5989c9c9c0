import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FlowStore } from "../../jobs";
import { DESKTOP_APP_REQUIRED_MESSAGE, ModuleLockQueue } from "../../sidecar";
import { MetadataController, type MetadataClient, type MetadataDialogs } from "./MetadataController";
import { MetadataTools } from "./MetadataTools";
import type { AudioMetadataSettings } from "../model/metadataSettings";
import { fakeModule, preparedAnswer, row, type Fake } from "./testClient";

const noDialogs: MetadataDialogs = {
  pickFiles: async () => [],
  pickFolder: async () => null,
  pickOutputFolder: async () => null,
  saveTagList: async () => null,
  openTagList: async () => null,
};

function setup(fake: Fake | null, options: { dialogs?: Partial<MetadataDialogs>; lockQueue?: ModuleLockQueue } = {}) {
  const store = new FlowStore();
  const controller = new MetadataController({
    store,
    getClient: () => fake as unknown as MetadataClient | null,
    dialogs: { ...noDialogs, ...options.dialogs },
    lockQueue: options.lockQueue ?? new ModuleLockQueue(),
    pollMs: 400,
    filterDelayMs: 200,
  });
  return { store, controller };
}

const files = (count: number, tags: (i: number) => Record<string, string> = (i) => ({ title: `song ${i}` })) =>
  Array.from({ length: count }, (_, i) => ({ path: `/m/${String(i).padStart(2, "0")}.flac`, tags: tags(i) }));

const status = (controller: MetadataController) => controller.get("statusMessage");
const error = (controller: MetadataController) => controller.get("errorMessage");

describe("opening a tag session", () => {
  it("opens each file once and says how many repeats it dropped", async () => {
    const fake = fakeModule(files(1));
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac", "/m/00.flac"]);
    expect(fake.openTagSession).toHaveBeenCalledWith({ files: ["/m/00.flac"] });
    expect(status(controller)).toBe("Loaded 1 file(s). Dropped 1 duplicate(s).");
    expect(controller.step).toBe("editor");
  });

  it.each([
    ["no module process", null, ["/m/a.flac"], "errorMessage", DESKTOP_APP_REQUIRED_MESSAGE],
    ["no path at all", fakeModule([]), ["  "], "pickerNote", "No supported audio files found."],
  ])("with %s it does not open", async (_name, fake, paths, key, text) => {
    const { controller } = setup(fake);
    expect(await controller.loadFromFiles(paths)).toBe(false);
    expect(controller.get(key as "errorMessage")).toBe(text);
    expect(controller.step).toBe("pick-files");
  });

  it("a folder without audio leaves a note and opens nothing", async () => {
    const fake = fakeModule([]);
    const { controller, store } = setup(fake, { dialogs: { pickFolder: async () => "/empty" } });
    await controller.pickFolder();
    expect(fake.scanFiles).toHaveBeenCalledWith(expect.objectContaining({ inputPath: "/empty", inputFormats: expect.arrayContaining(["midi", "flac"]) }));
    expect(store.get("pickerNote", "")).toBe("No supported audio files found in that folder.");
    expect(fake.openTagSession).not.toHaveBeenCalled();
  });

  it("imports a tag list as edits of the files it names, dropping repeated rows", async () => {
    const fake = fakeModule(files(2), {
      importTags: () => ({
        rows: [
          { inputFile: "/m/00.flac", tags: { title: "New" } },
          { inputFile: "/m/00.flac", tags: { title: "Again" } },
          { inputFile: "", tags: { title: "x" } },
          { inputFile: "/m/01.flac", tags: { album: "LP" } },
        ],
      }),
    });
    const { controller } = setup(fake, { dialogs: { openTagList: async () => "/lists/tags.csv" } });
    await controller.importTagsFromFile("csv");
    expect(fake.importTags).toHaveBeenCalledWith({ inputFile: "/lists/tags.csv", format: "csv" });
    expect(controller.overlay).toEqual({ "/m/00.flac": { title: "New" }, "/m/01.flac": { album: "LP" } });
    expect(status(controller)).toBe("Imported 2 file(s) as edits. Dropped 1 duplicate row(s).");
  });
});

describe("the table's windows", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks for the rows on screen and 20 either side, and learns new tag names as columns", async () => {
    const fake = fakeModule(files(100, (i): Record<string, string> => (i === 30 ? { title: "t", mood: "calm" } : { title: "t" })));
    const { controller } = setup(fake);
    await controller.loadFromFiles(files(100).map((f) => f.path));
    await controller.ensureWindow(30, 45);
    expect(fake.getTagWindow).toHaveBeenLastCalledWith({ sessionId: "tags-1", start: 10, count: 56 });
    expect(controller.getRowView(30)?.row.tags.mood).toBe("calm");
    expect(controller.columns.slice(12)).toEqual(["mood"]);
  });

  it("uses only the newest window's answer", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const fake = fakeModule(files(2));
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac", "/m/01.flac"]);
    const deferred = () =>
      new Promise<unknown>((resolve) => {
        answers.push(resolve);
      });
    fake.getTagWindow.mockReturnValueOnce(deferred()).mockReturnValueOnce(deferred());
    const older = controller.ensureWindow(0, 0);
    const newer = controller.ensureWindow(0, 0);
    answers[1]!({ sessionId: "tags-1", rows: [row(0, "/m/00.flac", { title: "new" })], scanned: 2, total: 2, visibleTotal: 2 });
    answers[0]!({ sessionId: "tags-1", rows: [row(0, "/m/00.flac", { title: "old" })], scanned: 2, total: 2, visibleTotal: 2 });
    await Promise.all([older, newer]);
    expect(controller.getRowView(0)?.row.tags.title).toBe("new");
  });

  it("asks again every 400 ms while rows are pending and the scan runs", async () => {
    let scanned = 0;
    const fake = fakeModule(files(1), {
      getTagWindow: () => ({
        sessionId: "tags-1",
        rows: [row(0, "/m/00.flac", {}, scanned === 0 ? "pending" : "ready")],
        scanned,
        total: 1,
        visibleTotal: 1,
      }),
    });
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac"]);
    await controller.ensureWindow(0, 0);
    expect(fake.getTagWindow).toHaveBeenCalledTimes(1);
    scanned = 1;
    await vi.advanceTimersByTimeAsync(400);
    expect(fake.getTagWindow).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.getTagWindow).toHaveBeenCalledTimes(2);
    expect(controller.getRowView(0)?.status).toBe("ready");
  });

  it("applies a filter 200 ms after the last keystroke, with its trimmed text", async () => {
    const fake = fakeModule(files(3));
    const { controller } = setup(fake);
    await controller.loadFromFiles(files(3).map((f) => f.path));
    controller.setFilterQuery("so");
    controller.setFilterQuery(" song ");
    await vi.advanceTimersByTimeAsync(199);
    expect(fake.getTagWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.getTagWindow).toHaveBeenCalledTimes(1);
    expect(fake.getTagWindow).toHaveBeenCalledWith({ sessionId: "tags-1", start: 0, count: 3, query: "song" });
  });

  it("cycles a column's sort through ascending, descending and the opening order", async () => {
    const fake = fakeModule(files(2));
    const { controller } = setup(fake);
    await controller.loadFromFiles(files(2).map((f) => f.path));
    for (let i = 0; i < 3; i += 1) await controller.sortBy("title");
    expect(fake.sortTagSession.mock.calls.map(([p]) => [p.field, p.direction])).toEqual([
      ["title", "asc"],
      ["title", "desc"],
      ["__open__", "asc"],
    ]);
    expect(controller.sort).toBeNull();
  });
});

describe("review and write", () => {
  async function reviewed(fake: Fake, lockQueue?: ModuleLockQueue) {
    const context = setup(fake, { lockQueue });
    await context.controller.loadFromFiles(["/m/00.flac"]);
    await context.controller.ensureWindow(0, 0);
    context.controller.setCellValue("/m/00.flac", "title", "Edited");
    await context.controller.prepareReview();
    return context;
  }

  it("refuses a review with nothing queued, and with operations but no selected file", async () => {
    const fake = fakeModule(files(1));
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac"]);
    await controller.prepareReview();
    expect(error(controller)).toBe("Include an operation or edit a cell, then review before writing.");
    controller.setOpsConfig({ ...controller.opsConfig, capitalization: { ...controller.opsConfig.capitalization, enabled: true } });
    controller.toggleAllSelected();
    await controller.prepareReview();
    expect(error(controller)).toBe("Select at least one file to review.");
    expect(fake.prepareTagChanges).not.toHaveBeenCalled();
  });

  it("sends the queued operations, the selection and the edits, and words the prepared preview", async () => {
    const fake = fakeModule(files(1));
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac"]);
    await controller.ensureWindow(0, 0);
    controller.setCellValue("/m/00.flac", "album", "LP");
    controller.setOpsConfig({ ...controller.opsConfig, capitalization: { enabled: true, fields: ["title", "artist"], mode: "upper" } });
    await controller.prepareReview();
    expect(fake.prepareTagChanges).toHaveBeenCalledWith({
      sessionId: "tags-1",
      selection: { mode: "all", exceptions: [] },
      ops: [
        { kind: "case", field: "title", mode: "upper" },
        { kind: "case", field: "artist", mode: "upper" },
      ],
      overlay: { "/m/00.flac": { album: "LP" } },
      previewCount: 50,
    });
    expect(controller.step).toBe("review-write");
    expect(status(controller)).toBe("Prepared 1 file(s), 1 tag cell(s). Nothing has been written yet.");
  });

  it("an edit on the review step closes the preview, and writing then asks for a new review", async () => {
    const fake = fakeModule(files(1));
    const { controller } = await reviewed(fake);
    controller.setCellValue("/m/00.flac", "title", "Edited again");
    expect(fake.closeTagChangePreview).toHaveBeenCalledWith({ previewId: "preview-1" });
    await controller.startWrite();
    expect(error(controller)).toBe("Review changes again before writing.");
    expect(fake.commitTagChanges).not.toHaveBeenCalled();
  });

  it("closes and ignores a preview that arrives after the edits changed", async () => {
    let answer!: (value: unknown) => void;
    const fake = fakeModule(files(1), { prepareTagChanges: () => new Promise((resolve) => (answer = resolve)) });
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac"]);
    await controller.ensureWindow(0, 0);
    controller.setCellValue("/m/00.flac", "title", "One");
    const pending = controller.prepareReview();
    await vi.waitFor(() => expect(fake.prepareTagChanges).toHaveBeenCalled());
    controller.setCellValue("/m/00.flac", "title", "Two");
    answer(preparedAnswer("late", 1));
    await pending;
    expect(controller.preview).toBeNull();
    expect(controller.step).toBe("editor");
    expect(fake.closeTagChangePreview).toHaveBeenCalledWith({ previewId: "late" });
  });

  it("a preview-only pass keeps the edits; a real write clears them and reads the rows again", async () => {
    const fake = fakeModule(files(1));
    const { controller, store } = await reviewed(fake);
    await controller.startWrite();
    expect(fake.commitTagChanges).toHaveBeenLastCalledWith({ previewId: "preview-1", writeMode: "inPlace", dryRun: true, createBackup: true });
    expect(status(controller)).toBe("Previewed 1 file(s). Nothing was written.");
    expect(controller.overlay).toEqual({ "/m/00.flac": { title: "Edited" } });
    expect(controller.preview).not.toBeNull();

    store.set("dryRun", false);
    const reads = fake.getTagWindow.mock.calls.length;
    await controller.startWrite();
    expect(status(controller)).toBe("Write complete (1 ok, 0 failed).");
    expect(controller.overlay).toEqual({});
    expect(controller.preview).toBeNull();
    expect(fake.getTagWindow.mock.calls.length).toBe(reads + 1);
    expect(store.get("isWriting", true)).toBe(false);
  });

  it("a converted-copy write waits for the audio run lock; an in-place write does not", async () => {
    const lock = new ModuleLockQueue();
    const release = await lock.acquire("audio", "wizard", "Audio convert");
    const fake = fakeModule(files(1));
    const { controller, store } = await reviewed(fake, lock);
    store.setMany({ dryRun: false, writeMode: "convertPass", outputFolder: "/out", outputFormat: "mp3" });
    const write = controller.startWrite();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(fake.commitTagChanges).not.toHaveBeenCalled();
    expect(store.get("isWriting", false)).toBe(true);
    release();
    await write;
    expect(fake.commitTagChanges).toHaveBeenCalledWith(expect.objectContaining({ writeMode: "convertPass", outputFolder: "/out", outputFormat: "mp3", oggCodec: "opus" }));
    expect(lock.isHeld("audio")).toBe(false);

    const again = await reviewed(fakeModule(files(1)), lock);
    await lock.acquire("audio", "wizard", "Audio convert");
    again.store.setMany({ dryRun: false });
    await again.controller.startWrite();
    expect(again.controller.get("statusMessage")).toBe("Write complete (1 ok, 0 failed).");
  });

  it("a cancelled real write drops the preview; a failed one reports and frees the screen", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = fakeModule(files(1), {
      commitTagChanges: () => ({ completedCount: 2, failedCount: 1, skippedCount: 0, totalCount: 5, cancelled: true, rows: [] }),
    });
    const { controller, store } = await reviewed(fake);
    store.set("dryRun", false);
    await controller.startWrite();
    expect(status(controller)).toBe("Write cancelled (2 ok, 1 failed). Review changes again to continue.");
    expect(controller.preview).toBeNull();

    const failing = fakeModule(files(1), { commitTagChanges: () => Promise.reject(new Error("Permission denied")) });
    const second = await reviewed(failing);
    second.store.set("dryRun", false);
    await second.controller.startWrite();
    expect(second.controller.get("errorMessage")).toBeTruthy();
    expect(second.controller.preview).toBeNull();
    expect(second.store.get("isWriting", true)).toBe(false);
    expect(log).toHaveBeenCalledWith("[norvo-suite:metadata-write]", "Permission denied", expect.any(String));
    log.mockRestore();
  });
});

describe("history and tag lists", () => {
  it("reports a revert that the module refused with its reason", async () => {
    const fake = fakeModule(files(1), { revertHistory: (p) => ({ entryId: p.entryId, status: "failed", detail: "The file is gone." }) });
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac"]);
    await controller.revert("h-1");
    expect(error(controller)).toBe("Revert failed: The file is gone.");
    expect(fake.listHistory).toHaveBeenCalledWith({ limit: 200 });
  });

  it("exports the loaded selected rows with the edits applied, an emptied cell removing its tag", async () => {
    const fake = fakeModule(files(2, () => ({ title: "t", genre: "Rock" })));
    const { controller } = setup(fake, { dialogs: { saveTagList: async () => "/out/tags.json" } });
    await controller.exportTagsToFile("json");
    expect(error(controller)).toBe("Nothing loaded to export. Scroll to load rows first.");
    await controller.loadFromFiles(["/m/00.flac", "/m/01.flac"]);
    await controller.ensureWindow(0, 1);
    controller.setCellValue("/m/00.flac", "genre", "");
    controller.toggleRowSelected("/m/01.flac");
    await controller.exportTagsToFile("json");
    expect(fake.exportTags).toHaveBeenCalledWith({ rows: [{ inputFile: "/m/00.flac", tags: { title: "t" } }], format: "json", outputFile: "/out/tags.json" });
    expect(status(controller)).toBe("Exported 1 loaded row(s) → /out/tags.json");
  });
});

describe("the lookup tools", () => {
  async function toolsOn(fake: Fake, list: { path: string; tags: Record<string, string> }[], credentials: AudioMetadataSettings = { defaultBackupOnInPlaceWrites: false }) {
    const { controller } = setup(fake);
    await controller.loadFromFiles(list.map((f) => f.path));
    // The scan's progress arrives with the first window.
    await controller.ensureWindow(0, 0);
    return { controller, tools: new MetadataTools(controller, { pickArtFile: async () => null, pickArtFolder: async () => null }, () => credentials) };
  }

  it("sends the person's AcoustID key and MusicBrainz user agent from the settings with every lookup", async () => {
    const list = [{ path: "/m/a.flac", tags: { albumartist: "Band", album: "LP" } }];
    const fake = fakeModule(list, { lookupMusicBrainz: () => ({ matches: [] }) });
    const { tools } = await toolsOn(fake, list, { acoustIdApiKey: "k3y", musicBrainzUserAgent: "Me/1.0 (me@example.org)", defaultBackupOnInPlaceWrites: false });
    await tools.lookUpSelected();
    await tools.searchByText("Band LP", "", "");
    await tools.searchByText("", "Band", "LP");
    await tools.identifySelected();
    expect(fake.lookupMusicBrainz.mock.calls.map(([p]) => p.userAgent)).toEqual(Array(3).fill("Me/1.0 (me@example.org)"));
    expect(fake.fingerprintAcoustId.mock.calls[0]![0]).toMatchObject({ apiKey: "k3y", userAgent: "Me/1.0 (me@example.org)", files: ["/m/a.flac"] });
  });

  it("leaves the user agent to the module when the settings name none", async () => {
    const list = [{ path: "/m/a.flac", tags: { albumartist: "Band", album: "LP" } }];
    const fake = fakeModule(list, { lookupMusicBrainz: () => ({ matches: [] }) });
    const { tools } = await toolsOn(fake, list);
    await tools.searchByText("Band LP", "", "");
    await tools.identifySelected();
    expect(fake.lookupMusicBrainz.mock.calls[0]![0]).toEqual({ query: "Band LP", limit: 10, allowOnline: true });
    expect(fake.fingerprintAcoustId.mock.calls[0]![0]).not.toHaveProperty("userAgent");
    expect(fake.fingerprintAcoustId.mock.calls[0]![0]).not.toHaveProperty("apiKey");
  });

  it("groups the selection into searches by artist and album, or by the file name", async () => {
    const list: { path: string; tags: Record<string, string> }[] = [
      { path: "/m/a.flac", tags: { albumartist: "Band", album: "LP" } },
      { path: "/m/b.flac", tags: { artist: "band", album: "lp" } },
      { path: "/m/07_Some_Song.flac", tags: {} },
    ];
    const fake = fakeModule(list, { lookupMusicBrainz: () => ({ matches: [{ releaseId: "r1", title: "LP", artist: "Band", trackCount: 9 }] }) });
    const { controller, tools } = await toolsOn(fake, list);
    await tools.lookUpSelected();
    expect(fake.lookupMusicBrainz.mock.calls.map(([p]) => p)).toEqual([
      { artist: "Band", release: "LP", limit: 10, allowOnline: true },
      { query: "Some Song", limit: 10, allowOnline: true },
    ]);
    expect(tools.searches.map((s) => [s.files.length, s.status])).toEqual([
      [2, "1 matches"],
      [1, "1 matches"],
    ]);
    expect(status(controller)).toBe("Looked up 2 of 2 searches for 3 selected files.");

    tools.queueRelease(tools.searches[0]!, tools.searches[0]!.matches[0]!);
    // The first file already carries those tags, so only the second gets edits.
    expect(controller.overlay).toEqual({ "/m/b.flac": { album: "LP", albumartist: "Band" } });
    expect(tools.queued).toBe(true);
    expect(status(controller)).toBe("Queued tag changes for 2 selected file(s). Review changes before saving; nothing has been written.");
  });

  it("sends 60 files for identification as 25, 25 and 10", async () => {
    const list = files(60);
    const fake = fakeModule(list);
    const { controller, tools } = await toolsOn(fake, list);
    await tools.identifySelected();
    expect(fake.fingerprintAcoustId.mock.calls.map(([p]) => (p.files as string[]).length)).toEqual([25, 25, 10]);
    expect(tools.identified).toHaveLength(60);
    expect(status(controller)).toBe("Identified 0 file(s).");
  });

  it("stops identification at an answer naming a file outside its batch", async () => {
    const list = files(30);
    const fake = fakeModule(list, { fingerprintAcoustId: () => ({ rows: [{ inputFile: "/etc/passwd", status: "matched", title: "x", artist: "y", detail: "" }] }) });
    const { controller, tools } = await toolsOn(fake, list);
    await tools.identifySelected();
    expect(error(controller)).toBe("Audio identification returned a file outside the selection. No matches were queued.");
    expect(fake.fingerprintAcoustId).toHaveBeenCalledTimes(1);
    expect(tools.identified).toEqual([]);
    expect(controller.overlay).toEqual({});
  });

  it("a cancel after two of five searches keeps those two and ignores later answers", async () => {
    const list = files(5, (i) => ({ artist: `Artist ${i}`, album: "LP" }));
    const answers: ((value: unknown) => void)[] = [];
    const fake = fakeModule(list, { lookupMusicBrainz: () => new Promise((resolve) => answers.push(resolve)) });
    const { controller, tools } = await toolsOn(fake, list);
    const run = tools.lookUpSelected();
    for (let i = 0; i < 2; i += 1) {
      await vi.waitFor(() => expect(answers).toHaveLength(i + 1));
      answers[i]!({ matches: [] });
    }
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    tools.cancelLookup();
    answers[2]!({ matches: [] });
    await run;
    expect(tools.searches).toHaveLength(2);
    expect(status(controller)).toBe("Lookup cancelled. Completed matches are retained.");
    expect(tools.busy).toBeNull();
  });

  it.each([
    [
      "the scan still runs",
      { getTagWindow: () => ({ sessionId: "tags-1", rows: [], scanned: 0, total: 1, visibleTotal: 1 }) },
      "Wait for the tag scan to finish before looking up selected files.",
    ],
    [
      "a selected file could not be read",
      { getTagWindow: () => ({ sessionId: "tags-1", rows: [row(0, "/m/00.flac", {}, "error")], scanned: 1, total: 1, visibleTotal: 1 }) },
      "Could not read tags for a selected file. Resolve the scan error before lookup.",
    ],
    [
      "the collection changed",
      {
        getTagWindow: (() => {
          let calls = 0;
          return () => {
            calls += 1;
            const total = calls === 1 ? 1 : 2;
            return { sessionId: "tags-1", rows: [row(0, "/m/00.flac")], scanned: total, total, visibleTotal: total };
          };
        })(),
      },
      "The file collection changed. Select the files again and retry.",
    ],
  ])("refuses to look up while %s", async (_name, overrides, text) => {
    const list = files(1);
    const fake = fakeModule(list, overrides);
    const { controller, tools } = await toolsOn(fake, list);
    await tools.lookUpSelected();
    expect(error(controller)).toBe(text);
    expect(fake.lookupMusicBrainz).not.toHaveBeenCalled();
  });
});
