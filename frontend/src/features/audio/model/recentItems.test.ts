import { describe, expect, it } from "vitest";
import { memoryStore } from "../../../platform/storage";
import { loadRecentAudioItems, RECENT_AUDIO_ITEMS_KEY, rememberRecentAudioItem, withRecentItem, type RecentAudioItem } from "./recentItems";

const LEGACY = "norvo-game-audio.recent-items.v1";

function item(kind: string, path: string, lastUsedAt = 1): RecentAudioItem {
  return { path, label: path.split("/").at(-1)!, kind, lastUsedAt };
}

describe("recent audio items", () => {
  it("copies the legacy list once, then reads only its own key", () => {
    const legacy = [item("convert-input", "/old/music")];
    const storage = memoryStore({ [LEGACY]: JSON.stringify(legacy) });
    expect(loadRecentAudioItems(storage)).toEqual(legacy);
    expect(storage.dump()).toEqual({ [RECENT_AUDIO_ITEMS_KEY]: JSON.stringify(legacy) });

    storage.setItem(LEGACY, JSON.stringify([item("convert-input", "/stale")]));
    expect(loadRecentAudioItems(storage)).toEqual(legacy);
  });

  it("drops entries of another shape and reads unparsable storage as empty", () => {
    const good = item("convert-output", "/out");
    const stored = [good, "/just/a/path", { ...good, lastUsedAt: "yesterday" }, { path: "/no-kind", label: "x", lastUsedAt: 2 }, null];
    expect(loadRecentAudioItems(memoryStore({ [RECENT_AUDIO_ITEMS_KEY]: JSON.stringify(stored) }))).toEqual([good]);
    expect(loadRecentAudioItems(memoryStore({ [RECENT_AUDIO_ITEMS_KEY]: "{not json" }))).toEqual([]);
    expect(loadRecentAudioItems(memoryStore({ [RECENT_AUDIO_ITEMS_KEY]: JSON.stringify({ path: "/x" }) }))).toEqual([]);
  });

  it("moves a remembered item to the front and keeps the eight most recent of each kind", () => {
    const inputs = Array.from({ length: 8 }, (_, index) => item("convert-input", `/in/${index}`));
    const outputs = [item("convert-output", "/out/a"), item("convert-output", "/out/b")];
    const list = [...inputs, ...outputs];

    const again = withRecentItem(list, item("convert-input", "/in/5", 9));
    expect(again.map((entry) => entry.path)).toEqual(["/in/5", "/in/0", "/in/1", "/in/2", "/in/3", "/in/4", "/in/6", "/in/7", "/out/a", "/out/b"]);
    expect(again[0]!.lastUsedAt).toBe(9);

    const added = withRecentItem(list, item("convert-input", "/in/new"));
    expect(added.filter((entry) => entry.kind === "convert-input").map((entry) => entry.path)).toEqual([
      "/in/new", "/in/0", "/in/1", "/in/2", "/in/3", "/in/4", "/in/5", "/in/6",
    ]);
    expect(added.filter((entry) => entry.kind === "convert-output")).toEqual(outputs);
  });

  it("writes the updated list back", () => {
    const storage = memoryStore();
    rememberRecentAudioItem(item("convert-input", "/a", 1), storage);
    rememberRecentAudioItem(item("convert-output", "/b", 2), storage);
    expect(loadRecentAudioItems(storage).map((entry) => entry.path)).toEqual(["/b", "/a"]);
  });
});
