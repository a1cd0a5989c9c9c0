import { LocalStateStore } from "../../features/convert-wizard";
import { FlowStore } from "../../features/jobs";

// Where the page's main thread goes while a benchmark drives it. WebKit
// reports no long tasks, so a 10 ms interval stands in for them: when it
// fires late, the work that ran in between held the thread. The usual
// suspects (store writes and what they notify synchronously, JSON parsing
// and writing, storage writes) are wrapped and timed; what they do not
// cover is React's rendering, layout and paint.

export interface TraceStall {
  /** When the held-up interval finally fired, in ms after the trace began. */
  atMs: number;
  /** How late it fired. */
  lateMs: number;
  /** Time spent in each wrapped call during the stall, in ms. */
  parts: Record<string, number>;
  /** The flow keys written during the stall. */
  keys: string[];
}

export interface TraceTotal {
  count: number;
  ms: number;
  maxMs: number;
}

export interface TraceResult {
  stalls: TraceStall[];
  totals: Record<string, TraceTotal>;
  longestLateMs: number;
}

interface Span {
  name: string;
  start: number;
  ms: number;
}

const PROBE_MS = 10;
const STALL_MS = 20;

let active: { stop: () => TraceResult } | undefined;

/** Starts tracing (again); the result comes from `stopMainThreadTrace`. */
export function startMainThreadTrace(): void {
  active?.stop();
  const began = performance.now();
  let spans: Span[] = [];
  let keys = new Set<string>();
  let depth = 0;
  const totals: Record<string, TraceTotal> = {};
  const stalls: TraceStall[] = [];
  let longestLateMs = 0;
  const restores: (() => void)[] = [];

  const note = (name: string, start: number, ms: number): void => {
    const total = (totals[name] ??= { count: 0, ms: 0, maxMs: 0 });
    total.count += 1;
    total.ms += ms;
    total.maxMs = Math.max(total.maxMs, ms);
    spans.push({ name, start, ms });
  };
  // Only the outermost wrapped call is counted, so nested calls are not counted twice.
  const wrap = <T extends object, N extends keyof T>(target: T, method: N, name: string | ((args: unknown[]) => string)): void => {
    const original = target[method] as unknown as (...args: unknown[]) => unknown;
    const wrapped = function (this: unknown, ...args: unknown[]): unknown {
      if (depth > 0) return original.apply(this, args);
      depth += 1;
      const start = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        depth -= 1;
        const ms = performance.now() - start;
        if (ms >= 0.5) note(typeof name === "string" ? name : name(args), start, ms);
      }
    };
    (target as Record<N, unknown>)[method] = wrapped;
    restores.push(() => {
      (target as Record<N, unknown>)[method] = original;
    });
  };

  const flowKeys = (patch: unknown): void => {
    if (patch && typeof patch === "object") for (const key of Object.keys(patch)) keys.add(key);
  };
  const setMany = FlowStore.prototype.setMany;
  FlowStore.prototype.setMany = function (patch) {
    flowKeys(patch);
    setMany.call(this, patch);
  };
  const set = FlowStore.prototype.set;
  FlowStore.prototype.set = function (key, next, fallback) {
    keys.add(key);
    set.call(this, key, next, fallback);
  };
  restores.push(() => {
    FlowStore.prototype.setMany = setMany;
    FlowStore.prototype.set = set;
  });
  wrap(FlowStore.prototype, "setMany", (args) => `flow write (${Object.keys((args[0] as object) ?? {}).join(",")})`);
  wrap(FlowStore.prototype, "set", (args) => `flow write (${String(args[0])})`);
  wrap(LocalStateStore.prototype, "patch", (args) => `screen state (${Object.keys((args[0] as object) ?? {}).join(",")})`);
  wrap(JSON, "parse", (args) => (typeof args[0] === "string" && args[0].length > 100_000 ? "JSON.parse (large)" : "JSON.parse"));
  wrap(JSON, "stringify", "JSON.stringify");
  wrap(Storage.prototype, "setItem", "storage write");

  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    const late = now - last - PROBE_MS;
    if (late > STALL_MS) {
      const parts: Record<string, number> = {};
      let covered = 0;
      for (const span of spans) {
        if (span.start < last) continue;
        parts[span.name] = (parts[span.name] ?? 0) + span.ms;
        covered += span.ms;
      }
      parts["(rendering, layout and the rest)"] = Math.max(0, now - last - covered);
      stalls.push({ atMs: now - began, lateMs: late, parts, keys: [...keys] });
    }
    longestLateMs = Math.max(longestLateMs, late);
    last = now;
    spans = [];
    keys = new Set();
  }, PROBE_MS);

  active = {
    stop: () => {
      clearInterval(timer);
      for (const restore of restores.reverse()) restore();
      active = undefined;
      return { stalls, totals, longestLateMs: Math.max(0, longestLateMs) };
    },
  };
}

/** Ends the trace begun by `startMainThreadTrace`; null when none runs. */
export function stopMainThreadTrace(): TraceResult | null {
  return active ? active.stop() : null;
}
