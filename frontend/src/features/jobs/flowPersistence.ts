import { localStore, type KeyValueStorage } from "../../platform/storage";
import type { FlowId } from "./flowActivity";
import { FLOW_PERSISTENCE, trimFlowSnapshot, type FlowSnapshot } from "./flowRepairs";
import type { FlowStore } from "./flowStore";

export const FLOW_SAVE_DELAY_MS = 400;
const MAX_STORED_CHARACTERS = 500_000;

export function flowStorageKey(flowId: FlowId): string {
  return `norvo-suite::flow::${flowId}:v1`;
}

/** The saved state of a flow, or nothing when there is none worth loading; an oversized entry is removed. */
export function loadFlowSnapshot(flowId: FlowId, storage: KeyValueStorage = localStore()): FlowSnapshot | undefined {
  try {
    const key = flowStorageKey(flowId);
    const text = storage.getItem(key);
    if (text === null) return undefined;
    if (text.length >= MAX_STORED_CHARACTERS) {
      storage.removeItem(key);
      return undefined;
    }
    const parsed: unknown = JSON.parse(text);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return undefined;
    return parsed as FlowSnapshot;
  } catch {
    return undefined;
  }
}

export interface FlowPersistenceOptions {
  storage?: KeyValueStorage;
  warn?: (message: string) => void;
}

/**
 * Saves every flow 400 ms after the last change of any, and at once when the
 * page is hidden or unloaded. Returns the function that stops saving (after
 * a last save of anything pending).
 */
export function installFlowPersistence(
  stores: ReadonlyMap<FlowId, FlowStore>,
  options: FlowPersistenceOptions = {},
): () => void {
  const storage = options.storage ?? localStore();
  const warn = options.warn ?? ((message: string) => console.warn(message));
  const warned = new Set<FlowId>();
  let timer: ReturnType<typeof setTimeout> | undefined;

  // A run writes its progress into a flow that also holds thousands of
  // source entries and rows. Each saved value's text is kept while the value
  // is the same object (flow values are replaced, never changed in place), so
  // a save writes out only what changed, and a flow whose text is what was
  // last written is not written again.
  type SavedText = { value: unknown; text: string | undefined };
  const texts = new Map<FlowId, Map<string, SavedText>>();
  const written = new Map<FlowId, string>();
  const dirty = new Set<FlowId>(stores.keys());

  const snapshotText = (flowId: FlowId, store: FlowStore): string => {
    let cache = texts.get(flowId);
    if (!cache) texts.set(flowId, (cache = new Map<string, SavedText>()));
    const parts: string[] = [];
    for (const key of FLOW_PERSISTENCE[flowId].keys) {
      if (!store.has(key)) continue;
      const value = store.get<unknown>(key, undefined);
      let entry = cache.get(key);
      if (!entry || !Object.is(entry.value, value)) {
        const trimmed = trimFlowSnapshot({ [key]: value });
        entry = { value, text: key in trimmed ? JSON.stringify(trimmed[key]) : undefined };
        cache.set(key, entry);
      }
      if (entry.text !== undefined) parts.push(`${JSON.stringify(key)}:${entry.text}`);
    }
    return `{${parts.join(",")}}`;
  };

  const saveOne = (flowId: FlowId, store: FlowStore): void => {
    try {
      const text = snapshotText(flowId, store);
      if (written.get(flowId) === text) return;
      storage.setItem(flowStorageKey(flowId), text);
      written.set(flowId, text);
      warned.delete(flowId);
    } catch (error) {
      // Tried again with the next save.
      dirty.add(flowId);
      if (warned.has(flowId)) return;
      warned.add(flowId);
      const message = error instanceof Error ? error.message : String(error);
      warn(
        `[flow-persistence] could not save "${flowId}" to localStorage; this flow will not survive restart. ${message}`,
      );
    }
  };

  const saveAll = (): void => {
    timer = undefined;
    for (const [flowId, store] of stores) {
      if (!dirty.has(flowId)) continue;
      dirty.delete(flowId);
      saveOne(flowId, store);
    }
  };

  const flush = (): void => {
    if (timer === undefined) return;
    clearTimeout(timer);
    saveAll();
  };

  const unsubscribes = [...stores].map(([flowId, store]) =>
    store.subscribeAny(() => {
      dirty.add(flowId);
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(saveAll, FLOW_SAVE_DELAY_MS);
    }),
  );
  const onVisibility = (): void => {
    if (document.visibilityState === "hidden") flush();
  };
  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("pagehide", flush);
  window.addEventListener("beforeunload", flush);

  return () => {
    flush();
    for (const unsubscribe of unsubscribes) unsubscribe();
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("pagehide", flush);
    window.removeEventListener("beforeunload", flush);
  };
}
