import { useSyncExternalStore } from "react";
import { settingsStore } from "../platform/settingsStore";

let version = 0;
let subscribed = false;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  if (!subscribed) {
    subscribed = true;
    settingsStore().subscribe(() => {
      version += 1;
      for (const notify of [...listeners]) notify();
    });
  }
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Re-renders the caller after every settings write, so values read from the
 * store during render (product switches, the collapsed sidebar) stay current.
 */
export function useSettingsVersion(): number {
  return useSyncExternalStore(subscribe, () => version);
}

/** Forgets the store subscription so a fresh store is followed (tests only). */
export function resetSettingsVersionForTests(): void {
  subscribed = false;
  listeners.clear();
  version = 0;
}
