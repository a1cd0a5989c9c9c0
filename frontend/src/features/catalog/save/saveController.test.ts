import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FlowStore } from "../../jobs";
import { SaveFilesController } from "./saveController";
import { TEXT } from "./saveScreen";
import { archiveDeps, CONNECTED_ACCOUNT, CREDENTIAL } from "../archive/archiveTestApi";
import { fakeSaveApi, folderRecord, inventoryRecord, jobRecord, NOW, planRecord, setUpController } from "./saveTestApi";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("manual journey", () => {
  const reviewing = { saveJourney: "manual", saveStep: "review", saveInventoryId: "inventory-1", saveInventorySummary: inventoryRecord() };

  it("keeps eight destination folders at most, and one entry for a folder chosen twice", async () => {
    const paths = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "a"];
    const h = setUpController(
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
    const h = setUpController(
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
    const h = setUpController(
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
    const h = setUpController({ catalog_start_save_inventory: new Error("The source folder cannot be read.") }, { saveSourcePath: "/media/card", saveStep: "source" });
    await h.controller.scan();
    expect(h.flow.get("saveStep", "")).toBe("source");
    expect(h.controller.screen.actionError).toBe("The source folder cannot be read.");
    h.detach();
  });

  it("refuses another source while a scan runs", async () => {
    const h = setUpController(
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
    const h = setUpController({ catalog_get_save_inventory: { inventory: null } }, { saveInventoryId: "inventory-9", saveStep: "review" });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.flow.get("saveInventoryId", "x")).toBeNull();
    expect(h.controller.screen.notice).toBe("This inventory is unavailable. Select the source and scan again.");
    h.detach();
  });

  it("shows pausing until the job stops running", async () => {
    let status: "running" | "paused" = "running";
    const h = setUpController(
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
    const h = setUpController({ catalog_list_save_transfers: () => (fail ? new Error("gone") : { jobs: [], total: 0 }) });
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
