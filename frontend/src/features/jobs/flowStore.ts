type Listener = () => void;
type Updater<T> = (previous: T) => T;

/**
 * The keyed state of one flow. Values are replaced, never changed in place,
 * so identity tells whether anything changed and a write of the same value
 * notifies nobody.
 */
export class FlowStore {
  private readonly values = new Map<string, unknown>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly anyListeners = new Set<Listener>();

  get<T>(key: string, fallback: T): T {
    return this.values.has(key) ? (this.values.get(key) as T) : fallback;
  }

  has(key: string): boolean {
    return this.values.has(key);
  }

  /** Stores a value, or the result of an updater given the present value (or the fallback when absent). */
  set<T>(key: string, next: T | Updater<T>, fallback?: T): void {
    const present = this.values.has(key) ? (this.values.get(key) as T) : (fallback as T);
    const value = typeof next === "function" ? (next as Updater<T>)(present) : next;
    if (Object.is(value, present)) return;
    this.values.set(key, value);
    this.notifyKey(key);
    this.notifyAny();
  }

  setMany(patch: Record<string, unknown>): void {
    const changed: string[] = [];
    for (const [key, value] of Object.entries(patch)) {
      if (Object.is(this.values.get(key), value) && (this.values.has(key) || value === undefined)) continue;
      this.values.set(key, value);
      changed.push(key);
    }
    if (changed.length === 0) return;
    for (const key of changed) this.notifyKey(key);
    this.notifyAny();
  }

  reset(): void {
    const removed = [...this.values.keys()];
    this.values.clear();
    for (const key of removed) {
      this.notifyKey(key);
      this.notifyAny();
    }
  }

  exportSnapshot(keys: readonly string[]): Record<string, unknown> {
    const snapshot: Record<string, unknown> = {};
    for (const key of keys) if (this.values.has(key)) snapshot[key] = this.values.get(key);
    return snapshot;
  }

  importSnapshot(snapshot: Record<string, unknown>): void {
    this.setMany(snapshot);
  }

  subscribe(key: string, listener: Listener): () => void {
    const set = this.listeners.get(key) ?? new Set<Listener>();
    const entry: Listener = () => listener();
    set.add(entry);
    this.listeners.set(key, set);
    return () => {
      set.delete(entry);
    };
  }

  subscribeAny(listener: Listener): () => void {
    const entry: Listener = () => listener();
    this.anyListeners.add(entry);
    return () => {
      this.anyListeners.delete(entry);
    };
  }

  private notifyKey(key: string): void {
    for (const listener of [...(this.listeners.get(key) ?? [])]) listener();
  }

  private notifyAny(): void {
    for (const listener of [...this.anyListeners]) listener();
  }
}
