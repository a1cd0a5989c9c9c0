import { describe, expect, it, vi } from "vitest";
import { SettingsStore, SettingsStorageUnavailableError, SETTINGS_STORAGE_KEY } from "./settingsStore";
import { memoryStore, type KeyValueStorage } from "./storage";

function storeOver(initial: Record<string, string> = {}) {
  const storage = memoryStore(initial);
  const warn = vi.fn();
  const store = new SettingsStore({ storage, warn, now: () => 1700000000123 });
  return { storage, warn, store };
}

describe("SettingsStore", () => {
  it.each([
    ["{", "unparsable text"],
    ["[1,2]", "an array"],
    ["42", "a number"],
    ["null", "null"],
  ])("starts empty and backs up %s (%s)", (blob) => {
    const { storage, warn, store } = storeOver({ [SETTINGS_STORAGE_KEY]: blob });
    expect(store.get("__shell", "theme", "dark")).toBe("dark");
    expect(storage.getItem("norvo-suite::settings.corrupt.1700000000123")).toBe(blob);
    expect(warn).toHaveBeenCalledWith(
      "[SettingsStore] failed to parse storage; corrupt blob backed up to norvo-suite::settings.corrupt.1700000000123",
    );
    // The corrupt text stays until the next write replaces it.
    expect(storage.getItem(SETTINGS_STORAGE_KEY)).toBe(blob);
    store.set("__shell", "theme", "light");
    expect(JSON.parse(storage.getItem(SETTINGS_STORAGE_KEY)!)).toEqual({ "__shell:theme": "light" });
  });

  it("returns the fallback only for absent entries, and a stored null as null", () => {
    const { store } = storeOver({ [SETTINGS_STORAGE_KEY]: JSON.stringify({ "__shell:theme": null, "a:b": 0 }) });
    expect(store.get("__shell", "theme", "dark")).toBeNull();
    expect(store.get("a", "b", 5)).toBe(0);
    expect(store.get("a", "missing", 5)).toBe(5);
  });

  it("reads storage once and writes the whole object on every change", () => {
    const { storage, store } = storeOver({ [SETTINGS_STORAGE_KEY]: JSON.stringify({ "x:a": 1 }) });
    expect(store.get("x", "a", 0)).toBe(1);
    storage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ "x:a": 99 }));
    expect(store.get("x", "a", 0)).toBe(1);
    store.set("x", "b", { nested: true });
    store.remove("x", "a");
    expect(JSON.parse(storage.getItem(SETTINGS_STORAGE_KEY)!)).toEqual({ "x:b": { nested: true } });
  });

  it("lists a namespace's keys without the prefix in first-set order", () => {
    const { store } = storeOver();
    store.set("__shell", "theme", "dark");
    store.set("shell", "devTab", 1);
    store.set("__shell", "locale", "de");
    store.set("__shell", "theme", "light");
    expect(store.keysFor("__shell")).toEqual(["theme", "locale"]);
    expect(store.keysFor("shell")).toEqual(["devTab"]);
  });

  describe("when storage refuses writes", () => {
    function failing() {
      const backing = memoryStore({ [SETTINGS_STORAGE_KEY]: JSON.stringify({ "__shell:theme": "light" }) });
      const storage: KeyValueStorage = {
        getItem: (k) => backing.getItem(k),
        setItem: () => {
          throw new DOMException("full", "QuotaExceededError");
        },
        removeItem: (k) => backing.removeItem(k),
      };
      const warn = vi.fn();
      return { store: new SettingsStore({ storage, warn }), warn };
    }

    it("keeps a non-strict value in memory, warns and still notifies", () => {
      const { store, warn } = failing();
      const listener = vi.fn();
      store.subscribe(listener);
      store.set("__shell", "theme", "dark");
      expect(store.get("__shell", "theme", "")).toBe("dark");
      expect(warn).toHaveBeenCalledWith("[SettingsStore] failed to persist", expect.anything());
      expect(listener).toHaveBeenCalledTimes(1);
    });

    it("undoes a strict write, fails with the storage code and does not notify", () => {
      const { store } = failing();
      const listener = vi.fn();
      store.subscribe(listener);
      let thrown: unknown;
      try {
        store.set("__shell", "theme", "dark", true);
      } catch (error) {
        thrown = error;
      }
      expect(thrown).toBeInstanceOf(SettingsStorageUnavailableError);
      expect((thrown as Error).message).toBe("SETTINGS_STORAGE_UNAVAILABLE");
      expect((thrown as Error).cause).toBeInstanceOf(DOMException);
      expect(store.get("__shell", "theme", "")).toBe("light");
      expect(() => store.set("__shell", "newKey", 1, true)).toThrow("SETTINGS_STORAGE_UNAVAILABLE");
      expect(store.keysFor("__shell")).toEqual(["theme"]);
      expect(listener).not.toHaveBeenCalled();
    });
  });

  it("runs every subscriber in order even when one throws, and stops after unsubscribe", () => {
    const { store, warn } = storeOver();
    const calls: string[] = [];
    store.subscribe(() => calls.push("first"));
    const stopSecond = store.subscribe(() => {
      throw new Error("boom");
    });
    store.subscribe(() => calls.push("third"));
    store.set("a", "b", 1);
    expect(calls).toEqual(["first", "third"]);
    expect(warn).toHaveBeenCalledWith("[SettingsStore] subscriber failed", expect.any(Error));
    stopSecond();
    store.remove("a", "b");
    expect(calls).toEqual(["first", "third", "first", "third"]);
  });
});
