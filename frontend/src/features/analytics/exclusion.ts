// Whether this installation is excluded from analytics. When it is, nothing
// is sent at all, whatever the user's setting says. Nothing in this build sets
// it yet; it is observable so that a future source takes effect at once.

type Listener = (excluded: boolean) => void;

let excluded = false;
const listeners = new Set<Listener>();

export function isAnalyticsExcluded(): boolean {
  return excluded;
}

export function setAnalyticsExcluded(value: boolean): void {
  if (value === excluded) return;
  excluded = value;
  for (const listener of [...listeners]) listener(excluded);
}

export function subscribeAnalyticsExcluded(listener: Listener): () => void {
  const entry: Listener = (value) => listener(value);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
