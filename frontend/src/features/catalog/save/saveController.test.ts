import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FlowStore } from "../../jobs";
import { startSaveStatusPoll } from "../../jobs/saveStatusPoll";
import { SaveFilesController, TEXT, type FolderChoice } from "./saveController";
import { archiveDeps, CONNECTED_ACCOUNT, CREDENTIAL } from "../archive/archiveTestApi";
import { fakeSaveApi, folderRecord, inventoryRecord, jobRecord, planRecord, type Reply } from "./saveTestApi";

const NOW = new Date("2026-03-04T05:06:07.089Z");

function setUp(replies: Record<string, Reply>, flowValues: Record<string, unknown> = {}, folders: Array<string | null> = []) {
  const fake = fakeSaveApi(replies);
  const flow = new FlowStore();
  flow.setMany(flowValues);
  const asked: FolderChoice[] = [];
  const controller = new SaveFilesController(flow, {
    api: fake.api,
    chooseFolder: async (choice) => {
      asked.push(choice);
      return folders.shift() ?? null;
    },
    now: () => NOW,
  });
  const detach = controller.attach();
  return { ...fake, flow, controller, asked, detach };
}

/** A module whose scan is running when started and complete at the next look. */
function scanThatCompletes(complete: Parameters<typeof inventoryRecord>[0] = {}) {
  let looks = 0;
  return {
    catalog_start_save_inventory: (payload: { rootPath: string }) => ({
      inventory: inventoryRecord({ status: "running", sourceRoot: payload.rootPath, filesSeen: 0 }),
    }),
    catalog_get_save_inventory: () => {
      looks += 1;
      return { inventory: looks < 2 ? inventoryRecord({ status: "running" }) : inventoryRecord(complete) };
    },
  };
}

const SAVING = {
  catalog_inspect_save_folder: (payload: { path: string }) => folderRecord("fs1:77", { path: payload.path, resolvedPath: payload.path }),
  catalog_prepare_save_transfer: () => planRecord(),
  catalog_start_save_transfer: () => jobRecord(),
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("rescue journey", () => {
  it.each([
    ["E:\\", "Rescued - E - 2026-03-04 05-06-07-089"],
    ["/media/usb/Trip: Lisbon", "Rescued - Trip Lisbon - 2026-03-04 05-06-07-089"],
  ])("scans %s and saves it as the collection %s in the remembered folder", async (source, collection) => {
    const h = setUp({ ...scanThatCompletes(), ...SAVING }, { saveSourcePath: source, rescueDefaultDestination: "/backup" });
    await h.controller.startRescue(false);
    expect(h.sent("catalog_start_save_inventory")).toEqual([{ rootPath: source }]);
    expect(h.flow.get("rescuePhase", "")).toBe("scanning");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([
      {
        inventoryId: "inventory-1",
        categories: ["image", "video", "audio", "document"],
        omissionsAcknowledged: false,
        collectionName: collection,
        skipExactCopies: true,
        destinations: [{ path: "/backup", directoryIdentity: "fs1:77" }],
      },
    ]);
    expect(h.sent("catalog_start_save_transfer")).toEqual([{ planId: "plan-1", confirmed: true }]);
    expect(h.flow.get("rescuePhase", "")).toBe("saving");
    expect(h.flow.get("saveStep", "")).toBe("job");
    expect(h.flow.get("saveTransferId", null)).toBe("job-1");
    h.detach();
  });

  it("forgets a remembered destination that is an earlier rescue's folder and asks for one", async () => {
    const h = setUp(
      { ...scanThatCompletes(), ...SAVING },
      { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup/Rescued - Old - 2026-01-01 10-00-00-000" },
    );
    await h.controller.startRescue(false);
    expect(h.flow.get("rescueDefaultDestination", "x")).toBe("");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.flow.get("rescuePhase", "")).toBe("destination");
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([]);
    h.detach();
  });

  it("waits for the person when paths could not be read, then saves with the gaps accepted", async () => {
    const gaps = { coverage: { ...inventoryRecord().coverage, unreadableCount: 2, unreadableSamples: [{ path: "/media/card/locked", code: "EACCES" }] } };
    const h = setUp({ ...scanThatCompletes(gaps), ...SAVING }, { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" });
    await h.controller.startRescue(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.flow.get("rescuePhase", "")).toBe("attention");
    expect(h.flow.get("rescueError", "")).toBe(TEXT.unreadable);
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([]);
    await h.controller.saveRescue(true);
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([expect.objectContaining({ omissionsAcknowledged: true })]);
    expect(h.flow.get("rescuePhase", "")).toBe("saving");
    h.detach();
  });

  it.each([
    ["a scan that did not finish", { status: "partial" as const }, TEXT.scanUnfinished],
    ["a scan that found nothing", { filesSeen: 0, categories: [] }, TEXT.nothingFound],
  ])("stops at %s with its sentence", async (_name, complete, sentence) => {
    const h = setUp({ ...scanThatCompletes(complete), ...SAVING }, { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" });
    await h.controller.startRescue(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.flow.get("rescuePhase", "")).toBe("attention");
    expect(h.flow.get("rescueError", "")).toBe(sentence);
    h.detach();
  });

  it("starts one save when the screen and the background poll both see the scan complete", async () => {
    const h = setUp({ ...scanThatCompletes(), ...SAVING }, { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" });
    const stopPoll = startSaveStatusPoll(h.flow, h.api);
    await h.controller.startRescue(false);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.sent("catalog_start_save_transfer")).toHaveLength(1);
    expect(h.flow.get("rescuePhase", "")).toBe("saving");
    stopPoll();
    h.detach();
  });

  it("prepares the plan only once the file check has stopped, so exact copies are left out, and starts one save", async () => {
    // Scanning, then scanned with its files still being checked for a
    // while, then checked: the module only knows exact copies at the end.
    const checking = inventoryRecord({ enrichment: { status: "running", hashed: 1, changed: 0, unreadable: 0, pending: 3 } });
    const checked = inventoryRecord();
    let looks = 0;
    const h = setUp(
      {
        ...SAVING,
        catalog_start_save_inventory: () => ({ inventory: inventoryRecord({ status: "running", filesSeen: 0 }) }),
        catalog_get_save_inventory: () => {
          looks += 1;
          return { inventory: looks < 2 ? inventoryRecord({ status: "running" }) : looks < 6 ? checking : checked };
        },
        catalog_prepare_save_transfer: () => planRecord({ skippedExactCopies: { count: 1, bytes: 1_000 } }),
      },
      { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" },
    );
    const stopPoll = startSaveStatusPoll(h.flow, h.api);
    await h.controller.startRescue(false);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(looks).toBeGreaterThanOrEqual(3);
    expect(h.flow.get("rescuePhase", "")).toBe("scanning");
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([]);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([expect.objectContaining({ inventoryId: "inventory-1" })]);
    expect(h.sent("catalog_start_save_transfer")).toEqual([{ planId: "plan-1", confirmed: true }]);
    expect(h.flow.get("rescuePhase", "")).toBe("saving");
    expect(h.flow.get("saveDraftPlan", null)).toEqual(expect.objectContaining({ skippedExactCopies: { count: 1, bytes: 1_000 } }));
    stopPoll();
    h.detach();
  });

  it("says why when the remembered folder is gone, and the scan is kept", async () => {
    const h = setUp(
      { ...scanThatCompletes(), ...SAVING, catalog_inspect_save_folder: folderRecord("", { availability: "unavailable" }) },
      { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" },
    );
    await h.controller.startRescue(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.flow.get("rescueError", "")).toBe(TEXT.locationUnavailable);
    expect(h.flow.get("saveInventoryId", null)).toBe("inventory-1");
    h.detach();
  });

  it("reviewing first turns the rescue into the manual steps", async () => {
    const h = setUp(scanThatCompletes(), { saveSourcePath: "/media/card" });
    await h.controller.startRescue(true);
    expect(h.flow.get("saveJourney", "")).toBe("manual");
    expect(h.flow.get("saveStep", "")).toBe("inventory");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.flow.get("saveStep", "")).toBe("review");
    h.detach();
  });

  it("reopens a rescued collection from its job", async () => {
    const rescued = jobRecord(
      { status: "completed", verifiedFiles: 4 },
      { destinations: [{ id: "destination-1", kind: "folder", rootPath: "/backup/Rescued - card - 2026-03-04 05-06-07-089", label: "x" }] },
    );
    const h = setUp({ catalog_get_save_transfer: rescued, catalog_get_save_inventory: { inventory: inventoryRecord() } });
    await h.controller.openCollection("job-1");
    expect(h.flow.get("saveJourney", "")).toBe("rescue");
    expect(h.flow.get("rescueCollectionName", "")).toBe("Rescued - card - 2026-03-04 05-06-07-089");
    expect(h.flow.get("saveSourcePath", "")).toBe("/media/card");
    expect(h.controller.screen.dialog).toBeNull();
    h.detach();
  });
});

describe("manual journey", () => {
  const reviewing = { saveJourney: "manual", saveStep: "review", saveInventoryId: "inventory-1", saveInventorySummary: inventoryRecord() };

  it("keeps eight destination folders at most, and one entry for a folder chosen twice", async () => {
    const paths = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "a"];
    const h = setUp(
      {
        catalog_get_save_inventory: { inventory: inventoryRecord() },
        catalog_inspect_save_folder: (payload: { path: string }) => folderRecord(payload.path, { path: `/backup/${payload.path}` }),
        catalog_prepare_save_transfer: planRecord(),
      },
      reviewing,
      [...paths],
    );
    for (let i = 0; i < 9; i += 1) await h.controller.chooseDestinationFolder(false);
    expect(h.controller.targets.map((target) => target.directoryIdentity)).toEqual(["a", "b", "c", "d", "e", "f", "g", "h"]);
    expect(h.controller.screen.actionError).toBe("Choose at most eight destinations.");
    await h.controller.chooseDestinationFolder(false);
    expect(h.controller.targets).toHaveLength(8);
    expect(h.asked.every((choice) => choice.memoryKey === "catalog.save.destination-folder")).toBe(true);
    h.detach();
  });

  it("sends the review's choices with the folders, and an answer for folders no longer ticked is dropped", async () => {
    const answers: Array<(plan: unknown) => void> = [];
    const h = setUp(
      {
        catalog_get_save_inventory: { inventory: inventoryRecord() },
        catalog_inspect_save_folder: (payload: { path: string }) => folderRecord(payload.path),
        catalog_prepare_save_transfer: (payload: { destinations: unknown[] }) =>
          new Promise((resolve) => answers.push(() => resolve(planRecord({ id: `plan-for-${payload.destinations.length}` })))),
      },
      { ...reviewing, saveSelectedCategories: ["photos", "documents"], saveExcludedReviewPiles: ["screenshot"], saveLayout: "year-month" },
      ["a", "b"],
    );
    const first = h.controller.chooseDestinationFolder(false);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    expect(h.sent("catalog_prepare_save_transfer")[0]).toEqual({
      inventoryId: "inventory-1",
      categories: ["image", "document"],
      omissionsAcknowledged: false,
      layout: "year-month",
      excludeReviewReasons: ["screenshot"],
      skipExactCopies: true,
      destinations: [{ path: "/backup/a", directoryIdentity: "a" }],
    });
    // The folder is unticked while its plan is still being made.
    await h.controller.selectDestination("a");
    answers[0]!(null);
    await first;
    expect(h.controller.plan).toBeNull();
    h.detach();
  });

  it("starts a plan once however often Save is pressed, and shows the job", async () => {
    let release: () => void = () => undefined;
    const h = setUp(
      {
        catalog_get_save_inventory: { inventory: inventoryRecord() },
        catalog_start_save_transfer: () => new Promise((resolve) => (release = () => resolve(jobRecord()))),
      },
      { ...reviewing, saveStep: "destination", saveDraftPlan: planRecord() },
    );
    const presses = [h.controller.start(), h.controller.start(), h.controller.start()];
    release();
    await Promise.all(presses);
    expect(h.sent("catalog_start_save_transfer")).toEqual([{ planId: "plan-1", confirmed: true }]);
    expect(h.flow.get("saveStep", "")).toBe("job");
    h.detach();
  });

  it("goes back to the source step when the scan cannot start, and says why", async () => {
    const h = setUp({ catalog_start_save_inventory: new Error("The source folder cannot be read.") }, { saveSourcePath: "/media/card", saveStep: "source" });
    await h.controller.scan();
    expect(h.flow.get("saveStep", "")).toBe("source");
    expect(h.controller.screen.actionError).toBe("The source folder cannot be read.");
    h.detach();
  });

  it("refuses another source while a scan runs", async () => {
    const h = setUp(
      { catalog_get_save_inventory: { inventory: inventoryRecord({ status: "running" }) } },
      { saveInventoryId: "inventory-1", saveInventorySummary: inventoryRecord({ status: "running" }), saveStep: "source" },
      ["/elsewhere"],
    );
    await h.controller.chooseFolder(false);
    expect(h.asked).toEqual([]);
    expect(h.controller.screen.actionError).toBe(TEXT.chooseWhileScanning);
    h.detach();
  });

  it("clears an inventory the module no longer holds", async () => {
    const h = setUp({ catalog_get_save_inventory: { inventory: null } }, { saveInventoryId: "inventory-9", saveStep: "review" });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.flow.get("saveInventoryId", "x")).toBeNull();
    expect(h.controller.screen.notice).toBe("This inventory is unavailable. Select the source and scan again.");
    h.detach();
  });

  it("shows pausing until the job stops running", async () => {
    let status: "running" | "paused" = "running";
    const h = setUp(
      { catalog_pause_save_transfer: { pausing: true }, catalog_list_save_transfers: () => ({ jobs: [jobRecord({ status })], total: 1 }) },
      { saveStep: "job", saveTransferId: "job-1", saveTransferSummary: jobRecord() },
    );
    await h.controller.pause();
    expect(h.controller.screen.pausing).toBe(true);
    status = "paused";
    await vi.advanceTimersByTimeAsync(1_500);
    expect(h.controller.screen.pausing).toBe(false);
    h.detach();
  });

  it("shows a lost jobs list and reconnects on Retry", async () => {
    let fail = true;
    const h = setUp({ catalog_list_save_transfers: () => (fail ? new Error("gone") : { jobs: [], total: 0 }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.screen.connectionError).toBe("Could not load saved jobs. Retry to reconnect.");
    fail = false;
    h.controller.retryConnection();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.screen.connectionError).toBeNull();
    h.detach();
  });
});

describe("archive album destination", () => {
  const destinationStep = { saveJourney: "manual", saveStep: "destination", saveInventoryId: "inventory-1", saveInventorySummary: inventoryRecord() };
  const ALBUM = { id: "a1", title: "Trips" };

  function withArchive(account: object, session: () => unknown = () => ({})) {
    const archive = archiveDeps({
      credential: CREDENTIAL,
      replies: { tamsel_set_session: session, tamsel_get_account: account, tamsel_list_albums: { albums: [ALBUM] } },
    });
    const fake = fakeSaveApi({
      catalog_get_save_inventory: { inventory: inventoryRecord() },
      catalog_prepare_save_transfer: planRecord({ destinations: [{ id: "d1", kind: "tamsel", rootPath: "a1", label: "Trips" }] }),
      catalog_start_save_transfer: jobRecord(),
    });
    const flow = new FlowStore();
    flow.setMany(destinationStep);
    const controller = new SaveFilesController(flow, { api: fake.api, chooseFolder: async () => null, now: () => NOW, archive: archive.deps });
    const detach = controller.attach();
    return { ...fake, archive, flow, controller, detach };
  }

  it("plans a save to the chosen album alone while connected, with the session set once", async () => {
    let openSession: (value: unknown) => void = () => undefined;
    const h = withArchive(CONNECTED_ACCOUNT, () => new Promise((resolve) => (openSession = resolve)));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.archiveConnected).toBe(false);
    openSession({});
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.tamsel?.albums).toEqual([ALBUM]);
    await h.controller.selectTamselAlbum(ALBUM);
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([
      expect.objectContaining({ tamsel: { collectionId: "a1", title: "Trips" }, destinations: [] }),
    ]);
    await h.controller.start();
    expect(h.sent("catalog_start_save_transfer")).toEqual([{ planId: "plan-1", confirmed: true }]);
    expect(h.archive.sent("tamsel_set_session")).toHaveLength(1);
    h.detach();
  });

  it("waits for the saved connection before a save starts", async () => {
    let openSession: (value: unknown) => void = () => undefined;
    const h = withArchive(CONNECTED_ACCOUNT, () => new Promise((resolve) => (openSession = resolve)));
    h.flow.set("saveDraftPlan", planRecord());
    const starting = h.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("catalog_start_save_transfer")).toEqual([]);
    openSession({});
    await starting;
    expect(h.sent("catalog_start_save_transfer")).toHaveLength(1);
    h.detach();
  });

  it("leaves a remembered album out while the archive is not connected", async () => {
    const h = withArchive({ connected: false, serverUrl: null, email: null, revoked: false });
    h.flow.set("saveTamselAlbum", ALBUM);
    await vi.advanceTimersByTimeAsync(0);
    await h.controller.preparePlan();
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([]);
    expect(h.controller.plan).toBeNull();
    h.detach();
  });
});
