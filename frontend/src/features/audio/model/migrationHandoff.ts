import { sessionStore, type KeyValueStorage } from "../../../platform/storage";

// The library migration hands its matched files to the convert wizard
// through session storage, and keeps its session there until the wizard
// starts over or the playlists are exported.

export const MIGRATION_HANDOFF_KEY = "norvo-library-migration-handoff";
export const MIGRATION_SESSION_KEY = "norvo-library-migration-session";

// Session storage holds a few megabytes only; the session of a large library
// does not fit. What it refuses is kept here for the life of this window, so
// the hand-off to Convert and the playlist export still work.
const keptInMemory = new Map<string, string>();

/** Session storage for the migration's two keys, falling back to this window's memory when storage refuses a value. */
export function migrationStorage(base: KeyValueStorage = sessionStore()): KeyValueStorage {
  return {
    getItem(key) {
      const kept = keptInMemory.get(key);
      if (kept !== undefined) return kept;
      try {
        return base.getItem(key);
      } catch {
        return null;
      }
    },
    setItem(key, value) {
      try {
        base.setItem(key, value);
        keptInMemory.delete(key);
      } catch {
        // A stale copy in storage must not win over the newer one in memory.
        try {
          base.removeItem(key);
        } catch {
          // Nothing stored to remove.
        }
        keptInMemory.set(key, value);
      }
    },
    removeItem(key) {
      keptInMemory.delete(key);
      try {
        base.removeItem(key);
      } catch {
        // Without session storage only the memory copy existed.
      }
    },
  };
}

/** Reads the matched files once and removes them; anything unreadable counts as none. */
export function takeMigrationHandoff(storage: KeyValueStorage = migrationStorage()): string[] {
  let text: string | null;
  try {
    text = storage.getItem(MIGRATION_HANDOFF_KEY);
    if (text === null) return [];
    storage.removeItem(MIGRATION_HANDOFF_KEY);
  } catch {
    return [];
  }
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter((path): path is string => typeof path === "string" && path.trim() !== "") : [];
  } catch {
    return [];
  }
}

export function migrationHandoffNote(count: number): string {
  return `${count} ${count === 1 ? "file" : "files"} loaded from library migration.`;
}

export function clearMigrationSession(storage: KeyValueStorage = migrationStorage()): void {
  try {
    storage.removeItem(MIGRATION_SESSION_KEY);
  } catch {
    // Without session storage there is no session to remove.
  }
}
