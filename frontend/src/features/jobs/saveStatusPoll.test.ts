import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FlowStore } from "./flowStore";
import { SAVE_STATUS_POLL_MS, startSaveStatusPoll } from "./saveStatusPoll";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function api(overrides: Record<string, unknown> = {}) {
  return {
    getSaveTransfer: vi.fn(async (payload: unknown) => ({ id: (payload as { id: string }).id, status: "running" })),
    getSaveInventory: vi.fn(async () => ({ inventory: { id: "inv", status: "running" } })),
    inspectSaveFolder: vi.fn(async () => ({ availability: "available", directoryIdentity: "dir-1" })),
    prepareSaveTransfer: vi.fn(async () => ({ id: "plan-1" })),
    startSaveTransfer: vi.fn(async () => ({ id: "transfer-1", status: "running" })),
    ...overrides,
  } as never as Parameters<typeof startSaveStatusPoll>[1] & Record<string, ReturnType<typeof vi.fn>>;
}

describe("catalog save-status poll", () => {
  it("reads the summaries at start and every 1,500 ms after a run, never overlapping", async () => {
    const flow = new FlowStore();
    flow.setMany({ saveTransferId: "t1", saveInventoryId: "inv" });
    let answer: (value: unknown) => void = () => {};
    const calls = api({ getSaveTransfer: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    const stop = startSaveStatusPoll(flow, calls);
    flow.set("saveInventoryId", "inv");
    flow.set("saveTransferId", "t1");
    expect(calls.getSaveTransfer).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls.getSaveTransfer).toHaveBeenCalledTimes(1);
    answer({ id: "t1", status: "done" });
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get("saveTransferSummary", null)).toEqual({ id: "t1", status: "done" });
    expect(flow.get("saveInventorySummary", null)).toEqual({ id: "inv", status: "running" });
    expect(flow.get("saveStatusUnavailable", null)).toBe(false);
    await vi.advanceTimersByTimeAsync(SAVE_STATUS_POLL_MS - 1);
    expect(calls.getSaveTransfer).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.getSaveTransfer).toHaveBeenCalledTimes(2);
    stop();
  });

  it("keeps the last summaries and marks the status unavailable when a request fails", async () => {
    const flow = new FlowStore();
    flow.setMany({ saveTransferId: "t1", saveTransferSummary: { id: "t1", status: "running" } });
    const calls = api({ getSaveTransfer: vi.fn(async () => Promise.reject(new Error("gone"))) });
    const stop = startSaveStatusPoll(flow, calls);
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get("saveTransferSummary", null)).toEqual({ id: "t1", status: "running" });
    expect(flow.get("saveStatusUnavailable", false)).toBe(true);
    stop();
  });

  const rescueReady = {
    saveJourney: "rescue",
    rescuePhase: "scanning",
    saveInventoryId: "inv",
    rescueDefaultDestination: "/media/backup",
  };
  const completeInventory = { inventory: { id: "inv", status: "complete", filesSeen: 10, coverage: { unreadableCount: 0 } } };

  it("starts a rescue's transfer when its inventory completes", async () => {
    const flow = new FlowStore();
    flow.setMany(rescueReady);
    const calls = api({ getSaveInventory: vi.fn(async () => completeInventory) });
    const stop = startSaveStatusPoll(flow, calls);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.prepareSaveTransfer).toHaveBeenCalledWith({
      inventoryId: "inv",
      categories: ["image", "video", "audio", "document"],
      omissionsAcknowledged: false,
      collectionName: "",
      destinations: [{ path: "/media/backup", directoryIdentity: "dir-1" }],
    });
    expect(calls.startSaveTransfer).toHaveBeenCalledWith({ planId: "plan-1", confirmed: true });
    expect(flow.exportSnapshot(["rescuePhase", "saveStep", "saveTransferId", "saveDraftPlan"])).toEqual({
      rescuePhase: "saving",
      saveStep: "job",
      saveTransferId: "transfer-1",
      saveDraftPlan: { id: "plan-1" },
    });
    stop();
  });

  it.each([
    [{ availability: "missing" }, "Your save location is unavailable. Reconnect it or choose another folder."],
    [{ availability: "available" }, "Your save location is unavailable. Reconnect it or choose another folder."],
  ])("a rescue whose destination is %j needs attention", async (folder, message) => {
    const flow = new FlowStore();
    flow.setMany(rescueReady);
    const calls = api({ getSaveInventory: vi.fn(async () => completeInventory), inspectSaveFolder: vi.fn(async () => folder) });
    const stop = startSaveStatusPoll(flow, calls);
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.exportSnapshot(["rescuePhase", "rescueError"])).toEqual({ rescuePhase: "attention", rescueError: message });
    expect(calls.prepareSaveTransfer).not.toHaveBeenCalled();
    stop();
  });

  it("waits for the file check after the scan before preparing a rescue", async () => {
    const flow = new FlowStore();
    flow.setMany(rescueReady);
    const checking = { inventory: { ...completeInventory.inventory, enrichment: { status: "running", pending: 4 } } };
    const checked = { inventory: { ...completeInventory.inventory, enrichment: { status: "complete", pending: 0 } } };
    const reads = [checking, checking, checked];
    const calls = api({ getSaveInventory: vi.fn(async () => reads.shift() ?? checked) });
    const stop = startSaveStatusPoll(flow, calls);
    await vi.advanceTimersByTimeAsync(SAVE_STATUS_POLL_MS);
    expect(calls.getSaveInventory).toHaveBeenCalledTimes(2);
    expect(calls.prepareSaveTransfer).not.toHaveBeenCalled();
    expect(flow.get("rescuePhase", "")).toBe("scanning");
    await vi.advanceTimersByTimeAsync(SAVE_STATUS_POLL_MS);
    expect(calls.prepareSaveTransfer).toHaveBeenCalledTimes(1);
    expect(calls.startSaveTransfer).toHaveBeenCalledTimes(1);
    expect(flow.get("rescuePhase", "")).toBe("saving");
    stop();
  });

  it("does not start a rescue with unreadable files", async () => {
    const flow = new FlowStore();
    flow.setMany(rescueReady);
    const calls = api({
      getSaveInventory: vi.fn(async () => ({ inventory: { ...completeInventory.inventory, coverage: { unreadableCount: 2 } } })),
    });
    const stop = startSaveStatusPoll(flow, calls);
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get("rescuePhase", "")).toBe("scanning");
    stop();
  });
});
