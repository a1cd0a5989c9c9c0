import { FlowStore, wireMediaProgress } from "../../features/jobs";
import type { ModuleSidecarClient } from "../../features/sidecar";

export interface ProgressBenchOptions {
  coalesce: boolean;
  count: number;
  rate: number;
}

export interface ProgressBenchResult {
  coalesce: boolean;
  seconds: number;
  eventsReceived: number;
  storeWrites: number;
  finalProgress: number;
  frames: number;
  longestFrameGapMs: number;
  framesOverBudget: number;
  longestTaskMs: number | null;
  longestStallMs: number;
}

const FRAME_BUDGET_MS = 1000 / 60;

/** The longest gap between animation frames while it runs: a stalled main thread shows as a long gap. */
function watchFrames(): () => { frames: number; longestGapMs: number; overBudget: number } {
  let frames = 0;
  let longest = 0;
  let overBudget = 0;
  let last: number | undefined;
  let running = true;
  const tick = (time: number): void => {
    if (!running) return;
    if (last !== undefined) {
      const gap = time - last;
      longest = Math.max(longest, gap);
      // A frame counts as missed when it came later than one and a half budgets.
      if (gap > FRAME_BUDGET_MS * 1.5) overBudget += 1;
    }
    last = time;
    frames += 1;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => {
    running = false;
    return { frames, longestGapMs: longest, overBudget };
  };
}

const PROBE_MS = 10;

/**
 * The longest time the main thread could not run a short timer: a 10 ms
 * interval that fires late by d ms was held up by work lasting about d ms.
 */
function watchStalls(): () => number {
  let longest = 0;
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last - PROBE_MS);
    last = now;
  }, PROBE_MS);
  return () => {
    clearInterval(timer);
    return Math.max(0, longest);
  };
}

/** Long tasks as the engine reports them, where it does; null where it cannot. */
function watchLongTasks(): () => number | null {
  const supported = typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes?.includes("longtask");
  if (!supported) return () => null;
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask", buffered: false });
  return () => {
    observer.disconnect();
    return longest;
  };
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/**
 * Streams `count` progress events from the picture process at `rate` per
 * second through the same wiring the jobs model uses, into a flow store that
 * a small view renders from, and measures what the page kept up with.
 */
export async function runProgressBench(
  client: ModuleSidecarClient,
  { coalesce, count, rate }: ProgressBenchOptions,
): Promise<ProgressBenchResult> {
  await client.ready;
  const store = new FlowStore();
  store.set("step", "progress");
  const view = document.createElement("output");
  document.body.append(view);
  let storeWrites = 0;
  const offStore = store.subscribeAny(() => {
    storeWrites += 1;
    view.textContent = String(store.get<unknown>("progressIndex", 0));
  });
  let eventsReceived = 0;
  const offCount = client.on("convert-progress", () => {
    eventsReceived += 1;
  });
  const unwire = wireMediaProgress(client, store, "pictures", { coalesce });
  const stopFrames = watchFrames();
  const stopLongTasks = watchLongTasks();
  const stopStalls = watchStalls();
  const started = performance.now();
  try {
    await client.send("bench_progress_stream", { count, rate });
    // The answer follows the last event; one more frame lets the last
    // coalesced apply land.
    await nextFrame();
    await nextFrame();
  } finally {
    unwire();
    offCount();
    offStore();
    view.remove();
  }
  const seconds = (performance.now() - started) / 1000;
  const frames = stopFrames();
  const progress = store.get<unknown>("progressIndex", 0);
  return {
    coalesce,
    seconds,
    eventsReceived,
    storeWrites,
    finalProgress: typeof progress === "number" ? progress : 0,
    frames: frames.frames,
    longestFrameGapMs: frames.longestGapMs,
    framesOverBudget: frames.overBudget,
    longestTaskMs: stopLongTasks(),
    longestStallMs: stopStalls(),
  };
}
