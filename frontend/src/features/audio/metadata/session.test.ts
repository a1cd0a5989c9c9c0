import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeModule, files, row, setup } from "./testClient";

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
