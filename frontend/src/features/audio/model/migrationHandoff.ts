import { sessionStore, type KeyValueStorage } from "../../../platform/storage";

// The library migration hands its matched files to the convert wizard
// through session storage, and keeps its session there until the wizard
// starts over or the playlists are exported.

export const MIGRATION_HANDOFF_KEY = "norvo-library-migration-handoff";
export const MIGRATION_SESSION_KEY = "norvo-library-migration-session";

/** Reads the matched files once and removes them; anything unreadable counts as none. */
export function takeMigrationHandoff(storage: KeyValueStorage = sessionStore()): string[] {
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

export function clearMigrationSession(storage: KeyValueStorage = sessionStore()): void {
  try {
    storage.removeItem(MIGRATION_SESSION_KEY);
  } catch {
    // Without session storage there is no session to remove.
  }
}
