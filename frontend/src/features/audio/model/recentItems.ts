import { localStore, type KeyValueStorage } from "../../../platform/storage";
import { migrateLegacyKey } from "./convertSettings";

// The audio module's recently used folders and files, most recent first,
// kept per kind so the busiest kind cannot push the others out.

export const RECENT_AUDIO_ITEMS_KEY = "norvo-audio.recent-items.v1";
const LEGACY_KEY = "norvo-game-audio.recent-items.v1";
export const RECENT_ITEMS_PER_KIND = 8;

export interface RecentAudioItem {
  path: string;
  label: string;
  kind: string;
  lastUsedAt: number;
}

function isRecentItem(value: unknown): value is RecentAudioItem {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const item = value as Record<string, unknown>;
  return (
    typeof item.path === "string" &&
    typeof item.label === "string" &&
    typeof item.kind === "string" &&
    typeof item.lastUsedAt === "number" &&
    Number.isFinite(item.lastUsedAt)
  );
}

export function loadRecentAudioItems(storage: KeyValueStorage = localStore()): RecentAudioItem[] {
  migrateLegacyKey(storage, RECENT_AUDIO_ITEMS_KEY, LEGACY_KEY);
  try {
    const text = storage.getItem(RECENT_AUDIO_ITEMS_KEY);
    const parsed: unknown = text === null ? [] : JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isRecentItem) : [];
  } catch {
    return [];
  }
}

/** The list with the item moved to the front and each kind cut to its most recent eight. */
export function withRecentItem(items: readonly RecentAudioItem[], item: RecentAudioItem): RecentAudioItem[] {
  const next = [item, ...items.filter((existing) => !(existing.kind === item.kind && existing.path === item.path))];
  const perKind = new Map<string, number>();
  return next.filter((entry) => {
    const count = (perKind.get(entry.kind) ?? 0) + 1;
    perKind.set(entry.kind, count);
    return count <= RECENT_ITEMS_PER_KIND;
  });
}

export function rememberRecentAudioItem(item: RecentAudioItem, storage: KeyValueStorage = localStore()): RecentAudioItem[] {
  const next = withRecentItem(loadRecentAudioItems(storage), item);
  try {
    storage.setItem(RECENT_AUDIO_ITEMS_KEY, JSON.stringify(next));
  } catch (error) {
    console.warn("[audio] could not store the recent items", error);
  }
  return next;
}
