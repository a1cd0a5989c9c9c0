import { useSyncExternalStore } from "react";

// Whether the first-launch dialog still waits for an answer. The shell
// publishes it; work that must not start before the person has accepted the
// welcome (file-manager requests, the start-up update check) waits on it.
// Until the shell has decided, the launch counts as pending, so nothing that
// mounts before the shell's first effect can slip through.
let pending = true;
const listeners = new Set<() => void>();

export function isFirstLaunchPending(): boolean {
  return pending;
}

export function publishFirstLaunchPending(next: boolean): void {
  if (next === pending) return;
  pending = next;
  for (const listener of [...listeners]) listener();
}

export function subscribeFirstLaunchPending(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Resolves once no first-launch step is pending (at once when none is). */
export function whenFirstLaunchSettled(): Promise<void> {
  if (!pending) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = subscribeFirstLaunchPending(() => {
      if (pending) return;
      stop();
      resolve();
    });
  });
}

export function useFirstLaunchPending(): boolean {
  return useSyncExternalStore(subscribeFirstLaunchPending, isFirstLaunchPending, isFirstLaunchPending);
}

/** Back to the state of a fresh page (tests only). */
export function resetFirstLaunchGateForTests(): void {
  pending = true;
  listeners.clear();
}
