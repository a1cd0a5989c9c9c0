import { describe, expect, it, vi } from "vitest";
import { ModuleLockQueue } from "../../sidecar";
import { error, fakeModule, files, preparedAnswer, setup, status, type Fake } from "./testClient";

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
