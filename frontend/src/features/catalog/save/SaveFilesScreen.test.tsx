import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { FlowStore, JobsContext, type FlowId, type JobsContextValue } from "../../jobs";
import type { SaveFolderInspection, SaveInventory } from "../model/save";
import { archiveDeps, CONNECTED_ACCOUNT, CREDENTIAL } from "../archive/archiveTestApi";
import { SaveFilesScreen } from "./SaveFilesScreen";
import type { SaveFilesDeps } from "./saveScreen";
import { fakeSaveApi, folderRecord, inventoryRecord, jobRecord, planRecord, type Reply } from "./saveTestApi";

afterEach(cleanup);

function show(replies: Record<string, Reply>, values: Record<string, unknown>, folders: string[] = [], archive?: SaveFilesDeps["archive"]) {
  const fake = fakeSaveApi(replies);
  const flow = new FlowStore();
  flow.setMany(values);
  const empty = new Set<string>();
  const jobs: JobsContextValue = {
    getStore: (id: FlowId) => {
      if (id !== "cleanup") throw new Error(`the screen asked for the ${id} flow`);
      return flow;
    },
    activeRoutes: () => empty,
    subscribeActive: () => () => {},
    getActiveSnapshot: () => empty,
  };
  const deps: SaveFilesDeps = { api: fake.api, chooseFolder: async () => folders.shift() ?? null, now: () => new Date("2026-03-04T05:06:07.089Z"), archive };
  render(
    <JobsContext.Provider value={jobs}>
      <BlockingThrobberProvider>
        <SaveFilesScreen onClose={() => {}} onBrowse={() => {}} deps={deps} />
      </BlockingThrobberProvider>
    </JobsContext.Provider>,
  );
  return { ...fake, flow };
}

function reviewOf(inventory: SaveInventory, values: Record<string, unknown> = {}) {
  return show(
    { catalog_get_save_inventory: { inventory } },
    { saveJourney: "manual", saveStep: "review", saveInventoryId: inventory.id, saveInventorySummary: inventory, ...values },
  );
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

describe("manual journey", () => {
  it("reviews a scan, adds a folder and starts a checked save of the plan", async () => {
    const h = show(
      {
        catalog_start_save_inventory: { inventory: inventoryRecord() },
        catalog_get_save_inventory: { inventory: inventoryRecord() },
        catalog_inspect_save_folder: folderRecord("fs1:9", { path: "/backup/Fotos – 2026", availableBytes: 10_000 }),
        catalog_prepare_save_transfer: planRecord(),
        catalog_start_save_transfer: jobRecord(),
      },
      { saveSourcePath: "/media/card" },
      ["/backup/Fotos – 2026"],
    );
    fireEvent.click(screen.getByLabelText(/Review file types and save options before copying/));
    fireEvent.click(button("Find files to review"));
    await screen.findByText("What do you want to save?");
    expect(h.sent("catalog_start_save_inventory")).toEqual([{ rootPath: "/media/card" }]);
    fireEvent.click(button("Choose destination"));
    await screen.findByText("Where should we save them?");
    expect(screen.getByText("Choose a destination and wait for the reviewed plan.")).toBeTruthy();
    expect(screen.getByText("The Tamsel archive service is not available in this build.")).toBeTruthy();
    fireEvent.click(button("Choose local or external drive"));
    await screen.findByText("/backup/Fotos – 2026");
    expect(screen.getByText(/Existing files will not be overwritten\. Confirming Save also writes, reads back, and removes a small destination check file\./)).toBeTruthy();
    fireEvent.click(button("Save 4 files"));
    await screen.findByText("Saving your files");
    expect(h.sent("catalog_start_save_transfer")).toEqual([{ planId: "plan-1", confirmed: true }]);
    expect(screen.getAllByText("0 / 4")).toHaveLength(2);
    expect(screen.getByText("0 of 4 destination copies checked.")).toBeTruthy();
  });
});

describe("figures", () => {
  it.each([
    ["attention", { status: "attention" as const, verifiedFiles: 7, failedCopies: 5 }, "Some files still need attention.", "7 of 10 files copied and checked", "3 failed · 0 pending"],
    ["completed", { status: "completed" as const, verifiedFiles: 10, failedCopies: 0 }, "Your selected files are saved.", "10 of 10 files copied and checked", null],
    ["completed short", { status: "completed" as const, verifiedFiles: 8, failedCopies: 0 }, "Some files still need attention.", "8 of 10 files copied and checked", "0 failed · 2 pending"],
  ])("a %s job shows its result", (_name, change, heading, copied, unfinished) => {
    const job = jobRecord(change, { selectedCount: 10 });
    show({ catalog_get_save_transfer: job, catalog_list_save_transfers: { jobs: [job], total: 1 } }, { saveStep: "job", saveTransferId: "job-1", saveTransferSummary: job });
    expect(screen.getByText(heading)).toBeTruthy();
    expect(screen.getByText(copied)).toBeTruthy();
    const line = document.querySelector("[data-slot=save-result-unfinished]");
    expect(line?.textContent ?? null).toBe(unfinished);
  });

  it("shows the camera hint, the sizes and the selection less the piles left out", () => {
    const inventory = inventoryRecord({
      cameraHints: [{ make: "Canon", model: "Canon EOS 80D" }],
      reviewPile: [{ reason: "screenshot", category: "image", count: 1, bytes: 1_000 }],
    });
    reviewOf(inventory);
    expect(screen.getByText("Camera used for most photos here: Canon EOS 80D.")).toBeTruthy();
    expect(screen.getByText("3 files · 2.9 KB")).toBeTruthy();
    expect(screen.getByText("1 files · 1.5 KB")).toBeTruthy();
    expect(screen.getByText("4 files · 4.4 KB selected")).toBeTruthy();
    fireEvent.click(screen.getByLabelText(/Save screenshots/));
    expect(screen.getByText("3 files · 3.5 KB selected")).toBeTruthy();
  });
});

describe("blockers", () => {
  const clean = inventoryRecord();
  const gaps = inventoryRecord({ coverage: { ...clean.coverage, unreadableCount: 2 } });
  it.each([
    ["an unfinished scan", inventoryRecord({ status: "partial", error: "The card was removed during the scan." }), {}, "The card was removed during the scan."],
    ["no category", clean, { saveSelectedCategories: [] }, "Choose at least one file to save."],
    ["unaccepted gaps", gaps, {}, "Review what could not be read before continuing."],
    [
      "dates still unchecked",
      inventoryRecord({ enrichment: { status: "pending", hashed: 2, changed: 0, unreadable: 0, pending: 2 } }),
      { saveLayout: "year-month" },
      "Finish checking file dates before sorting by year and month.",
    ],
    ["nothing in the way", gaps, { saveCoverageAcknowledged: true }, null],
  ])("the review with %s", (_name, inventory, values, blocker) => {
    reviewOf(inventory, values);
    expect(document.querySelector("[data-slot=save-blocker]")?.textContent ?? null).toBe(blocker);
    expect(button("Choose destination").disabled).toBe(blocker !== null);
  });

  const target = (change: Partial<SaveFolderInspection> = {}) => ({ ...folderRecord("fs1:1"), selected: true, ...change });
  it.each([
    ["no plan yet", { saveDraftTargets: [target()] }, "Choose a destination and wait for the reviewed plan."],
    ["no folder ticked", { saveDraftTargets: [{ ...target(), selected: false }], saveDraftPlan: planRecord() }, "Choose at least one destination."],
    ["too little space", { saveDraftTargets: [target({ availableBytes: 100 })], saveDraftPlan: planRecord() }, "There is not enough space on Save folder."],
    ["nothing in the way", { saveDraftTargets: [target()], saveDraftPlan: planRecord() }, null],
  ])("the destination with %s", (_name, values, blocker) => {
    show({ catalog_get_save_inventory: { inventory: clean } }, { saveStep: "destination", saveInventoryId: clean.id, saveInventorySummary: clean, ...values });
    expect(document.querySelector("[data-slot=save-blocker]")?.textContent ?? null).toBe(blocker);
    expect(button("Save 4 files").disabled).toBe(blocker !== null);
  });
});

describe("rescue view", () => {
  it("offers to save with the unreadable paths recorded, and lists them with their reasons", async () => {
    const inventory = inventoryRecord({
      coverage: {
        ...inventoryRecord().coverage,
        unreadableCount: 2,
        unreadableSamples: [
          { path: "/media/card/locked", code: "EACCES" },
          { path: "/media/card/odd", code: "EIO" },
        ],
      },
    });
    const h = show(
      {
        catalog_get_save_inventory: { inventory },
        catalog_inspect_save_folder: folderRecord("fs1:2", { path: "/backup" }),
        catalog_prepare_save_transfer: planRecord(),
        catalog_start_save_transfer: jobRecord(),
      },
      {
        saveJourney: "rescue",
        saveStep: "inventory",
        rescuePhase: "attention",
        rescueError: "Some paths could not be read. Save the files we found, or inspect what was missed.",
        saveSourcePath: "/media/card",
        rescueDefaultDestination: "/backup",
        saveInventoryId: inventory.id,
        saveInventorySummary: inventory,
      },
    );
    expect(screen.getByText("One thing needs your attention")).toBeTruthy();
    fireEvent.click(button("Show unreadable paths"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("/media/card/locked: Windows denied access to this path.")).toBeTruthy();
    expect(within(dialog).getByText("/media/card/odd: Could not read this path (EIO).")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    fireEvent.click(button("Save and check 4 files"));
    await screen.findByText("Saving and checking your files");
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([expect.objectContaining({ omissionsAcknowledged: true, collectionName: "" })]);
  });
});

describe("archive album", () => {
  const destination = { saveJourney: "manual", saveStep: "destination", saveInventoryId: "inventory-1", saveInventorySummary: inventoryRecord() };
  const replies = {
    catalog_get_save_inventory: { inventory: inventoryRecord() },
    catalog_prepare_save_transfer: planRecord({ destinations: [{ id: "d1", kind: "tamsel", rootPath: "a1", label: "Trips" }] }),
  };

  it("asks to connect first while this computer is not connected", async () => {
    show(replies, destination, [], archiveDeps().deps);
    expect(await screen.findByText("Connect this computer to Tamsel in Protect, Cloud archive, to add an Tamsel album here.")).toBeTruthy();
    expect(screen.queryByText("The Tamsel archive service is not available in this build.")).toBeNull();
  });

  it("offers the albums once connected, and an album alone is enough to save", async () => {
    const archive = archiveDeps({
      credential: CREDENTIAL,
      replies: { tamsel_get_account: CONNECTED_ACCOUNT, tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }] } },
    });
    const h = show(replies, destination, [], archive.deps);
    const album = await screen.findByLabelText<HTMLSelectElement>("Tamsel album");
    await screen.findByRole("option", { name: "Trips" });
    expect(within(album).getByRole("option", { name: "Do not upload to Tamsel" })).toBeTruthy();
    expect(screen.getByText("Choose a destination and wait for the reviewed plan.")).toBeTruthy();
    fireEvent.change(album, { target: { value: "a1" } });
    // The button counts the review's selection at once; it opens when the module's plan arrives.
    await waitFor(() => expect(button("Save 4 files").disabled).toBe(false));
    expect(h.sent("catalog_prepare_save_transfer")).toEqual([expect.objectContaining({ tamsel: { collectionId: "a1", title: "Trips" }, destinations: [] })]);
    expect(h.flow.get("saveTamselAlbum", null)).toEqual({ id: "a1", title: "Trips" });
  });

  it("keeps the sentence once the module has said this build has no archive service", async () => {
    const archive = archiveDeps();
    archive.opening.unavailable = true;
    show(replies, destination, [], archive.deps);
    expect(await screen.findByText("The Tamsel archive service is not available in this build.")).toBeTruthy();
  });
});
