import { useCallback, useState } from "react";

/**
 * A module's settings record kept in local storage under `key`: read once
 * through `read` (the defaults when storage is unavailable) and written back
 * whole on every change.
 */
export function useStoredSettings<T extends object>(key: string, read: (text: string | null) => T, defaults: T) {
  const [settings, setSettings] = useState<T>(() => {
    try {
      return read(window.localStorage.getItem(key));
    } catch {
      return { ...defaults };
    }
  });
  const update = useCallback(
    (change: Partial<T>) => {
      setSettings((current) => {
        const next = { ...current, ...change };
        try {
          window.localStorage.setItem(key, JSON.stringify(next));
        } catch {
          // A full or unavailable storage keeps the values for this session only.
        }
        return next;
      });
    },
    [key],
  );
  return { settings, update };
}
