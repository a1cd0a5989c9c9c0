// Small helpers every module's convert controller uses: waiting for the
// page to be idle between chunks of work, naming a run attempt, and reading
// answers field by field.

export function yieldToIdle(): Promise<void> {
  return new Promise((resolve) => {
    const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
    if (idle) idle(() => resolve(), { timeout: 50 });
    else if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });
}

export function newAttemptId(now: number): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `attempt-${now}-${Math.random().toString(36).slice(2)}`;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The number of encoders a run of `total` files uses: the processor count, never more than the files. */
export function runWorkerCount(total: number, cpus?: number): number {
  const count = cpus ?? (typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 8);
  return Math.max(0, Math.min(Math.max(1, count), total));
}
