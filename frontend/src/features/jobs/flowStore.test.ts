import { describe, expect, it } from "vitest";
import { FlowStore } from "./flowStore";

describe("FlowStore", () => {
  it("notifies a key's listeners then the any-listeners, and nobody for an identical value", () => {
    const store = new FlowStore();
    const calls: string[] = [];
    store.subscribe("step", () => calls.push("step"));
    store.subscribeAny(() => calls.push("any"));
    store.set("step", "review");
    store.set("step", "review");
    store.set("count", Number.NaN);
    store.set("count", Number.NaN);
    store.set("count", (n: number) => n, 0);
    expect(calls).toEqual(["step", "any", "any"]);
  });

  it("gives an updater the fallback when the key is absent, and an absent key differs from null", () => {
    const store = new FlowStore();
    store.set("n", (n: number) => n + 1, 41);
    expect(store.get("n", 0)).toBe(42);
    expect(store.get("missing", "fallback")).toBe("fallback");
    store.set("nothing", null);
    expect(store.get("nothing", "fallback")).toBeNull();
  });

  it("setMany calls each changed key once and the any-listeners once; no change, no calls", () => {
    const store = new FlowStore();
    store.setMany({ a: 1, b: 2 });
    const calls: string[] = [];
    for (const key of ["a", "b", "c"]) store.subscribe(key, () => calls.push(key));
    store.subscribeAny(() => calls.push("any"));
    store.setMany({ a: 1, b: 2, c: undefined });
    expect(calls).toEqual([]);
    store.setMany({ b: 3, a: 1, c: 4 });
    expect(calls).toEqual(["b", "c", "any"]);
  });

  it("reset removes every key and tells its listeners; snapshots hold only present listed keys", () => {
    const store = new FlowStore();
    store.importSnapshot({ a: 1, b: 2 });
    expect(store.exportSnapshot(["a", "z"])).toEqual({ a: 1 });
    const calls: string[] = [];
    store.subscribe("a", () => calls.push("a"));
    store.subscribeAny(() => calls.push("any"));
    store.reset();
    expect(calls).toEqual(["a", "any", "any"]);
    expect(store.has("b")).toBe(false);
  });
});
