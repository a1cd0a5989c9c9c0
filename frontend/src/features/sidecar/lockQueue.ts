import type { ModuleId } from "./protocol";

// One conversion per module at a time. Claimants wait in the order they
// asked; an AI assistant conversion only tries, because it must answer its
// caller at once rather than queue behind a run it cannot see.

export type ModuleLockOwner = "wizard" | "explorer" | "metadata" | "watchdog" | "automation" | "compress";

export interface ModuleLockEntry {
  module: ModuleId;
  owner: ModuleLockOwner;
  label: string;
  key?: string;
}

export type ReleaseModuleLock = () => void;

interface Waiter {
  entry: ModuleLockEntry;
  resolve: (release: ReleaseModuleLock) => void;
}

const NOTHING: ReleaseModuleLock = () => {};

export class ModuleLockQueue {
  private readonly holders = new Map<ModuleId, ModuleLockEntry>();
  private readonly waiters = new Map<ModuleId, Waiter[]>();

  acquire(module: ModuleId, owner: ModuleLockOwner, label: string, key?: string): Promise<ReleaseModuleLock> {
    const entry: ModuleLockEntry = key === undefined ? { module, owner, label } : { module, owner, label, key };
    if (!this.holders.has(module)) {
      this.holders.set(module, entry);
      return Promise.resolve(this.releaseFor(entry));
    }
    return new Promise((resolve) => {
      const queue = this.waiters.get(module) ?? [];
      queue.push({ entry, resolve });
      this.waiters.set(module, queue);
    });
  }

  tryAcquire(module: ModuleId, owner: ModuleLockOwner, label: string): ReleaseModuleLock | undefined {
    if (this.holders.has(module)) return undefined;
    const entry: ModuleLockEntry = { module, owner, label };
    this.holders.set(module, entry);
    return this.releaseFor(entry);
  }

  isHeld(module: ModuleId): boolean {
    return this.holders.has(module);
  }

  holder(module: ModuleId): ModuleLockEntry | undefined {
    return this.holders.get(module);
  }

  /**
   * Takes matching waiters out of the queue. Their promises resolve with a
   * release that does nothing, so a caller that was dropped must check
   * `holder` after its acquire resolves before it starts working.
   */
  dropQueued(module: ModuleId, filter: { owner?: ModuleLockOwner; key?: string } = {}): number {
    const queue = this.waiters.get(module);
    if (!queue) return 0;
    const kept: Waiter[] = [];
    const dropped: Waiter[] = [];
    for (const waiter of queue) {
      const ownerMatches = filter.owner === undefined || waiter.entry.owner === filter.owner;
      const keyMatches = filter.key === undefined || waiter.entry.key === filter.key;
      (ownerMatches && keyMatches ? dropped : kept).push(waiter);
    }
    if (kept.length > 0) this.waiters.set(module, kept);
    else this.waiters.delete(module);
    for (const waiter of dropped) waiter.resolve(NOTHING);
    return dropped.length;
  }

  private releaseFor(entry: ModuleLockEntry): ReleaseModuleLock {
    let used = false;
    return () => {
      if (used) return;
      used = true;
      if (this.holders.get(entry.module) !== entry) return;
      this.holders.delete(entry.module);
      const queue = this.waiters.get(entry.module);
      const next = queue?.shift();
      if (queue && queue.length === 0) this.waiters.delete(entry.module);
      if (!next) return;
      this.holders.set(entry.module, next.entry);
      next.resolve(this.releaseFor(next.entry));
    };
  }
}

/** The process-wide run lock; every caller uses this one. */
export const moduleLockQueue = new ModuleLockQueue();

const CONVERT_LABELS: Record<string, string> = {
  audio: "Audio Convert",
  pictures: "Picture Convert",
  video: "Video Convert",
};

export function convertLockLabel(module: ModuleId): string {
  return CONVERT_LABELS[module] ?? "Catalog";
}

export function watchdogLockLabel(watchName: string): string {
  return `Watchdog ${watchName}`;
}

/** The refusal text when a holder's run may not be controlled from a module's own screens, else undefined. */
export function controlRefusal(module: ModuleId, queue: ModuleLockQueue = moduleLockQueue): string | undefined {
  const holder = queue.holder(module);
  if (holder && (holder.owner === "watchdog" || holder.owner === "compress")) {
    return `Cannot control ${holder.label} from ${convertLockLabel(module)}.`;
  }
  return undefined;
}
