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

  const saveOne = (flowId: FlowId, store: FlowStore): void => {
    try {
      const snapshot = trimFlowSnapshot(store.exportSnapshot(FLOW_PERSISTENCE[flowId].keys));
      storage.setItem(flowStorageKey(flowId), JSON.stringify(snapshot));
      warned.delete(flowId);
    } catch (error) {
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
    for (const [flowId, store] of stores) saveOne(flowId, store);
  };

  const flush = (): void => {
    if (timer === undefined) return;
    clearTimeout(timer);
    saveAll();
  };

  const unsubscribes = [...stores.values()].map((store) =>
    store.subscribeAny(() => {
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
