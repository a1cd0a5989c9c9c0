import { describe, expect, it } from "vitest";
import { controlRefusal, ModuleLockQueue, watchdogLockLabel } from "./lockQueue";

async function flush(): Promise<void> {
  for (let i = 0; i < 3; i += 1) await Promise.resolve();
}

describe("ModuleLockQueue", () => {
  it("hands the lock to waiters in the order they asked, per module", async () => {
    const queue = new ModuleLockQueue();
    const order: string[] = [];
    const first = await queue.acquire("audio", "wizard", "Audio Convert");
    const second = queue.acquire("audio", "watchdog", "Watchdog Music", "w1").then((release) => (order.push("second"), release));
    const third = queue.acquire("audio", "metadata", "Audio Metadata Convert Pass").then((release) => (order.push("third"), release));
    const other = await queue.acquire("video", "wizard", "Video Convert");
    expect(queue.holder("video")?.owner).toBe("wizard");
    await flush();
    expect(order).toEqual([]);
    first();
    (await second)();
    (await third)();
    expect(order).toEqual(["second", "third"]);
    expect(queue.isHeld("audio")).toBe(false);
    other();
    expect(queue.isHeld("video")).toBe(false);
  });

  it("tryAcquire never waits", async () => {
    const queue = new ModuleLockQueue();
    const release = queue.tryAcquire("audio", "automation", "AI assistant conversion");
    expect(release).toBeTypeOf("function");
    expect(queue.holder("audio")).toEqual({ module: "audio", owner: "automation", label: "AI assistant conversion" });
    expect(queue.tryAcquire("audio", "automation", "AI assistant conversion")).toBeUndefined();
    release!();
    expect(queue.tryAcquire("audio", "automation", "AI assistant conversion")).toBeTypeOf("function");
  });

  it("a release works once, and not after its entry stopped holding", async () => {
    const queue = new ModuleLockQueue();
    const first = await queue.acquire("audio", "wizard", "Audio Convert");
    const waiting = queue.acquire("audio", "explorer", "Audio Convert");
    first();
    const second = await waiting;
    first();
    expect(queue.holder("audio")?.owner).toBe("explorer");
    const third = queue.acquire("audio", "wizard", "Audio Retry");
    second();
    second();
    (await third)();
    expect(queue.isHeld("audio")).toBe(false);
  });

  it("dropQueued takes out matching waiters only, whose release does nothing", async () => {
    const queue = new ModuleLockQueue();
    const holder = await queue.acquire("audio", "wizard", "Audio Convert");
    const resolved: string[] = [];
    const w1 = queue.acquire("audio", "watchdog", "Watchdog A", "w1").then((r) => (resolved.push("w1"), r));
    const wizard = queue.acquire("audio", "wizard", "Audio Convert").then((r) => (resolved.push("wizard"), r));
    const w2 = queue.acquire("audio", "watchdog", "Watchdog B", "w2").then((r) => (resolved.push("w2"), r));
    expect(queue.dropQueued("audio", { owner: "watchdog", key: "w1" })).toBe(1);
    const dropped = await w1;
    dropped();
    expect(queue.holder("audio")?.owner).toBe("wizard");
    expect(queue.holder("audio")?.label).toBe("Audio Convert");
    holder();
    (await wizard)();
    (await w2)();
    expect(resolved).toEqual(["w1", "wizard", "w2"]);
    expect(queue.dropQueued("audio")).toBe(0);
  });

  it("refuses control of a watch run or a compress run from a module's screens", async () => {
    const queue = new ModuleLockQueue();
    expect(controlRefusal("audio", queue)).toBeUndefined();
    const release = await queue.acquire("audio", "watchdog", watchdogLockLabel("Music inbox"), "w1");
    expect(controlRefusal("audio", queue)).toBe("Cannot control Watchdog Music inbox from Audio Convert.");
    release();
    const compress = await queue.acquire("pictures", "compress", "Compress");
    expect(controlRefusal("pictures", queue)).toBe("Cannot control Compress from Picture Convert.");
    compress();
    await queue.acquire("video", "wizard", "Video Convert");
    expect(controlRefusal("video", queue)).toBeUndefined();
  });
});
