import { afterEach, describe, expect, it, vi } from "vitest";
import { ExplorerBindingRegistry } from "./bindingRegistry";
import type { ExplorerConvertBinding, ExplorerConvertModule } from "./types";

function binding(module: ExplorerConvertModule = "audio"): ExplorerConvertBinding {
  return { module, isBusy: () => false, start: async () => {} };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("explorer convert binding registry", () => {
  it("keeps one binding per module, the latest registered", () => {
    const registry = new ExplorerBindingRegistry();
    const first = binding();
    const second = binding();
    const pictures = binding("pictures");
    registry.register(first);
    registry.register(pictures);
    registry.register(second);
    expect(registry.current("audio")).toBe(second);
    expect(registry.current("pictures")).toBe(pictures);
    expect(registry.current("video")).toBeUndefined();
  });

  it("unregisters a binding only while it is still the registered one", () => {
    const registry = new ExplorerBindingRegistry();
    const first = binding();
    const second = binding();
    const unregisterFirst = registry.register(first);
    const unregisterSecond = registry.register(second);
    // A wizard that unmounts after its replacement mounted must not take the replacement away.
    unregisterFirst();
    expect(registry.current("audio")).toBe(second);
    unregisterSecond();
    expect(registry.current("audio")).toBeUndefined();
  });

  it("hands a waiter the registered binding at once, or the first one registered in time", async () => {
    vi.useFakeTimers();
    const registry = new ExplorerBindingRegistry();
    const present = binding("video");
    registry.register(present);
    await expect(registry.waitFor("video")).resolves.toBe(present);

    const waiting = registry.waitFor("audio", 8_000);
    await vi.advanceTimersByTimeAsync(7_999);
    const late = binding();
    registry.register(late);
    registry.register(binding());
    await expect(waiting).resolves.toBe(late);
    // The settled waiter's timer was cleared and rejects nothing later.
    await vi.advanceTimersByTimeAsync(10_000);
  });

  it("fails a waiter when no binding arrives within the time-out, and later waiters start afresh", async () => {
    vi.useFakeTimers();
    const registry = new ExplorerBindingRegistry();
    const waiting = registry.waitFor("pictures", 8_000);
    const outcome = expect(waiting).rejects.toThrow("Explorer convert controller for pictures did not mount.");
    await vi.advanceTimersByTimeAsync(8_000);
    await outcome;

    const again = registry.waitFor("pictures", 100);
    const arrived = binding("pictures");
    registry.register(arrived);
    await expect(again).resolves.toBe(arrived);
  });
});
