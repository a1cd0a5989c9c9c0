// The web view's local and session storage, reached only through here so the
// rest of the front end can be tested against in-memory stand-ins.

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function unavailable(kind: string): KeyValueStorage {
  const fail = (): never => {
    throw new Error(`${kind} storage is unavailable`);
  };
  return { getItem: fail, setItem: fail, removeItem: fail };
}

/** The page's local storage; a stand-in that fails every call when the page has none. */
export function localStore(): KeyValueStorage {
  try {
    if (typeof window !== "undefined" && window.localStorage) return window.localStorage;
  } catch {
    // Reading window.localStorage itself throws when storage is disabled.
  }
  return unavailable("local");
}

export function sessionStore(): KeyValueStorage {
  try {
    if (typeof window !== "undefined" && window.sessionStorage) return window.sessionStorage;
  } catch {
    // As above.
  }
  return unavailable("session");
}

/** A storage that lives in memory only; tests and non-browser callers use it. */
export function memoryStore(initial: Record<string, string> = {}): KeyValueStorage & { dump(): Record<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      items.set(key, String(value));
    },
    removeItem: (key) => {
      items.delete(key);
    },
    dump: () => Object.fromEntries(items),
  };
}
