import { sessionStore, type KeyValueStorage } from "../../../platform/storage";
import { SOURCE_HANDOFF_KEY, type SourceHandoff } from "../../convert-wizard";

/**
 * Gives the kept files to the audio convert wizard: duplicates and empty
 * paths dropped; nothing happens when none remain.
 */
export function handKeepersToAudioConvert(paths: readonly string[], note: string, navigate: (path: string) => void, storage: KeyValueStorage = sessionStore()): boolean {
  const unique = [...new Set(paths.filter((path) => path.trim().length > 0))];
  if (unique.length === 0) return false;
  const handoff: SourceHandoff = { paths: unique, replace: true, note };
  storage.setItem(SOURCE_HANDOFF_KEY, JSON.stringify(handoff));
  navigate("/audio/convert");
  return true;
}
