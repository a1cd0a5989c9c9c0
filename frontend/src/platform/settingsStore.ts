import { localStore, type KeyValueStorage } from "./storage";

export const SETTINGS_STORAGE_KEY = "norvo-suite::settings";
export const SETTINGS_CORRUPT_PREFIX = "norvo-suite::settings.corrupt.";
export const SHELL_NAMESPACE = "__shell";
export const DEV_SHELL_NAMESPACE = "shell";

/** A strict write that could not be persisted; nothing was changed. */
export class SettingsStorageUnavailableError extends Error {
  constructor(cause: unknown) {
    super("SETTINGS_STORAGE_UNAVAILABLE", { cause });
    this.name = "SettingsStorageUnavailableError";
  }
}

export interface SettingsStoreOptions {
  storage?: KeyValueStorage;
  now?: () => number;
  warn?: (...args: unknown[]) => void;
}

type Listener = () => void;

/**
 * The user's preferences: one JSON object in local storage, keyed
 * "<namespace>:<key>". The object is read once and then kept in memory; every
 * change writes it back whole, so the stored text is always one consistent
 * snapshot.
 */
export class SettingsStore {
  private entries: Map<string, unknown> | undefined;
  private readonly listeners = new Set<Listener>();
  private readonly storage: KeyValueStorage;
  private readonly now: () => number;
  private readonly warn: (...args: unknown[]) => void;

  constructor(options: SettingsStoreOptions = {}) {
    this.storage = options.storage ?? localStore();
    this.now = options.now ?? Date.now;
    this.warn = options.warn ?? ((...args) => console.warn(...args));
  }

  get<T = unknown>(namespace: string, key: string, fallback: T): T {
    const entries = this.load();
    const id = entryKey(namespace, key);
    return entries.has(id) ? (entries.get(id) as T) : fallback;
  }

  has(namespace: string, key: string): boolean {
    return this.load().has(entryKey(namespace, key));
  }

  set(namespace: string, key: string, value: unknown, strict = false): void {
    const entries = this.load();
    const id = entryKey(namespace, key);
    const had = entries.has(id);
    const previous = entries.get(id);
    entries.set(id, value);
    try {
      this.write();
    } catch (error) {
      if (strict) {
        if (had) entries.set(id, previous);
        else entries.delete(id);
        throw new SettingsStorageUnavailableError(error);
      }
      this.warn("[SettingsStore] failed to persist", error);
    }
    this.notify();
  }

  remove(namespace: string, key: string): void {
    const entries = this.load();
    entries.delete(entryKey(namespace, key));
    try {
      this.write();
    } catch (error) {
      this.warn("[SettingsStore] failed to persist", error);
    }
    this.notify();
  }

  /** The keys of one namespace, without the prefix, in the order they were first set. */
  keysFor(namespace: string): string[] {
    const prefix = `${namespace}:`;
    return [...this.load().keys()].filter((id) => id.startsWith(prefix)).map((id) => id.slice(prefix.length));
  }

  /** Calls the listener after every persist; returns the function that stops it. */
  subscribe(listener: Listener): () => void {
    // Wrapping lets the same function subscribe twice and be removed once per subscription.
    const entry: Listener = () => listener();
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  private load(): Map<string, unknown> {
    if (this.entries) return this.entries;
    this.entries = new Map();
    try {
      const text = this.storage.getItem(SETTINGS_STORAGE_KEY);
      if (text === null) return this.entries;
      const parsed: unknown = JSON.parse(text);
      // Anything but a plain object cannot hold keyed entries; treating it like
      // unparsable text keeps a copy instead of silently losing it.
      if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
        throw new Error("stored settings are not a JSON object");
      }
      for (const [id, value] of Object.entries(parsed)) this.entries.set(id, value);
    } catch {
      this.entries = new Map();
      this.backUpCorruptBlob();
    }
    return this.entries;
  }

  private backUpCorruptBlob(): void {
    let raw: string | null;
    try {
      raw = this.storage.getItem(SETTINGS_STORAGE_KEY);
    } catch {
      raw = null;
    }
    if (raw === null) {
      this.warn("[SettingsStore] failed to parse storage");
      return;
    }
    const backupKey = `${SETTINGS_CORRUPT_PREFIX}${this.now()}`;
    try {
      this.storage.setItem(backupKey, raw);
      this.warn(`[SettingsStore] failed to parse storage; corrupt blob backed up to ${backupKey}`);
    } catch {
      // Without room for the copy the original text still stands under the
      // main key until the next write, which is as much as can be kept.
      this.warn("[SettingsStore] failed to parse storage");
    }
  }

  private write(): void {
    this.storage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(Object.fromEntries(this.load())));
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        this.warn("[SettingsStore] subscriber failed", error);
      }
    }
  }
}

function entryKey(namespace: string, key: string): string {
  return `${namespace}:${key}`;
}

let shared: SettingsStore | undefined;

/** The page's one settings store over local storage. */
export function settingsStore(): SettingsStore {
  shared ??= new SettingsStore();
  return shared;
}

/** Forgets the page's store so the next use reads storage again (tests only). */
export function resetSettingsStoreForTests(): void {
  shared = undefined;
}
