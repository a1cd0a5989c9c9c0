import { localStore, type KeyValueStorage } from "../../platform/storage";
import type { FlowId } from "./flowActivity";
import { compactList, flowListsStorageKey, isFlowListKey, withSavedLists } from "./flowLists";
import { FLOW_PERSISTENCE, trimFlowSnapshot, type FlowSnapshot } from "./flowRepairs";
import type { FlowStore } from "./flowStore";

export const FLOW_SAVE_DELAY_MS = 400;
export const MAX_STORED_CHARACTERS = 500_000;

export function flowStorageKey(flowId: FlowId): string {
  return `norvo-suite::flow::${flowId}:v1`;
}

/** The saved state of a flow with its saved lists, or nothing when there is none worth loading; an oversized entry is removed. */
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
    const listsKey = flowListsStorageKey(flowId);
    const listsText = storage.getItem(listsKey);
    if (listsText !== null && listsText.length >= MAX_STORED_CHARACTERS) {
      storage.removeItem(listsKey);
      return parsed as FlowSnapshot;
    }
    return withSavedLists(parsed as FlowSnapshot, listsText);
  } catch {
    return undefined;
  }
}

/** One saved value: its key and its JSON text. */
export interface RecordPart {
  key: string;
  text: string;
}

/**
 * The record text of the parts, shorter than `limit` characters: when the
 * whole would not be, the largest values are left out, as few as will do and
 * never the step, so the flow comes back at its step with the rest of its
 * state rather than not at all.
 */
export function fitRecord(parts: readonly RecordPart[], limit: number = MAX_STORED_CHARACTERS): { text: string; leftOut: string[] } {
  const pieces = parts.map((part) => `${JSON.stringify(part.key)}:${part.text}`);
  let kept = pieces.length;
  let characters = pieces.reduce((sum, piece) => sum + piece.length, 0);
  const recordLength = () => 2 + characters + Math.max(0, kept - 1);
  const dropped = new Set<number>();
  if (recordLength() >= limit) {
    const largestFirst = pieces.map((_, index) => index).filter((index) => parts[index]!.key !== "step");
    largestFirst.sort((a, b) => pieces[b]!.length - pieces[a]!.length);
    for (const index of largestFirst) {
      if (recordLength() < limit) break;
      dropped.add(index);
      kept -= 1;
      characters -= pieces[index]!.length;
    }
  }
  return {
    text: `{${pieces.filter((_, index) => !dropped.has(index)).join(",")}}`,
    leftOut: parts.filter((_, index) => dropped.has(index)).map((part) => part.key),
  };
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
  // a save writes out only what changed, and a record whose text is what was
  // last written is not written again. The source lists go to a record of
  // their own, so the progress saves of a run leave them alone.
  type SavedText = { value: unknown; text: string | undefined };
  const texts = new Map<FlowId, Map<string, SavedText>>();
  const written = new Map<string, string | null>();
  const tooLarge = new Set<FlowId>();
  const dirty = new Set<FlowId>(stores.keys());

  const valueText = (key: string, value: unknown): string | undefined => {
    if (isFlowListKey(key)) return JSON.stringify(compactList(value));
    const trimmed = trimFlowSnapshot({ [key]: value });
    return key in trimmed ? JSON.stringify(trimmed[key]) : undefined;
  };

  const recordParts = (flowId: FlowId, store: FlowStore): { own: RecordPart[]; lists: RecordPart[] } => {
    let cache = texts.get(flowId);
    if (!cache) texts.set(flowId, (cache = new Map<string, SavedText>()));
    const own: RecordPart[] = [];
    const lists: RecordPart[] = [];
    for (const key of FLOW_PERSISTENCE[flowId].keys) {
      if (!store.has(key)) continue;
      const value = store.get<unknown>(key, undefined);
      let entry = cache.get(key);
      if (!entry || !Object.is(entry.value, value)) {
        entry = { value, text: valueText(key, value) };
        cache.set(key, entry);
      }
      if (entry.text !== undefined) (isFlowListKey(key) ? lists : own).push({ key, text: entry.text });
    }
    return { own, lists };
  };

  /**
   * Writes a record unless it holds that text already; no text removes it.
   * The first save after the start compares with what is stored, so the
   * list record a draft came back with is not written out again unchanged.
   */
  const writeRecord = (key: string, text: string | null): void => {
    if (!written.has(key)) written.set(key, storage.getItem(key));
    if (written.get(key) === text) return;
    if (text === null) storage.removeItem(key);
    else storage.setItem(key, text);
    written.set(key, text);
  };

  const saveOne = (flowId: FlowId, store: FlowStore): void => {
    try {
      const { own, lists } = recordParts(flowId, store);
      const record = fitRecord(own);
      const listRecord = lists.length > 0 ? fitRecord(lists) : undefined;
      writeRecord(flowListsStorageKey(flowId), listRecord?.text ?? null);
      writeRecord(flowStorageKey(flowId), record.text);
      warned.delete(flowId);
      const leftOut = [...record.leftOut, ...(listRecord?.leftOut ?? [])];
      if (leftOut.length === 0) tooLarge.delete(flowId);
      else if (!tooLarge.has(flowId)) {
        tooLarge.add(flowId);
        warn(`[flow-persistence] "${flowId}" is too large to keep whole; left out of its saved state: ${leftOut.join(", ")}.`);
      }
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
