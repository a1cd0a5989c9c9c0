import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { startSaveStatusPoll } from "../../jobs/saveStatusPoll";
import { TEXT } from "./saveScreen";
import { folderRecord, inventoryRecord, jobRecord, planRecord, setUpController } from "./saveTestApi";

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
    const h = setUpController({ ...scanThatCompletes(), ...SAVING }, { saveSourcePath: source, rescueDefaultDestination: "/backup" });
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
    const h = setUpController(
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
    const h = setUpController({ ...scanThatCompletes(gaps), ...SAVING }, { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" });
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
    const h = setUpController({ ...scanThatCompletes(complete), ...SAVING }, { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" });
    await h.controller.startRescue(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.flow.get("rescuePhase", "")).toBe("attention");
    expect(h.flow.get("rescueError", "")).toBe(sentence);
    h.detach();
  });

  it("starts one save when the screen and the background poll both see the scan complete", async () => {
    const h = setUpController({ ...scanThatCompletes(), ...SAVING }, { saveSourcePath: "/media/card", rescueDefaultDestination: "/backup" });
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
    const h = setUpController(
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
    const h = setUpController(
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
    const h = setUpController(scanThatCompletes(), { saveSourcePath: "/media/card" });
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
    const h = setUpController({ catalog_get_save_transfer: rescued, catalog_get_save_inventory: { inventory: inventoryRecord() } });
    await h.controller.openCollection("job-1");
    expect(h.flow.get("saveJourney", "")).toBe("rescue");
    expect(h.flow.get("rescueCollectionName", "")).toBe("Rescued - card - 2026-03-04 05-06-07-089");
    expect(h.flow.get("saveSourcePath", "")).toBe("/media/card");
    expect(h.controller.screen.dialog).toBeNull();
    h.detach();
  });
});
