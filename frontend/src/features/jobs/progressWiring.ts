import type { AudioSidecarHost, ModuleSidecarClient } from "../sidecar";
import { describeSidecarError, logTaggedError } from "../sidecar";
import { AttemptFilter } from "./attemptFilter";
import { ProgressCoalescer } from "./coalescer";
import { hasRunFlag, isMetadataWriting, isRipActive, type FlowId } from "./flowActivity";
import type { FlowStore } from "./flowStore";
import { isConvertRunning, isRunCancelled } from "./runFunctions";

export type FlowStores = ReadonlyMap<FlowId, FlowStore>;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function store(stores: FlowStores, id: FlowId): FlowStore {
  const found = stores.get(id);
  if (!found) throw new Error(`Unknown flow id: ${id}`);
  return found;
}

interface AudioPending {
  progressIndex: number;
  runTotalCount: number;
  progressPhase: unknown;
  workerStats: unknown;
}

// A run's figures reach the screen four times a second. Each apply draws
// the progress screen again, and without graphics acceleration that costs
// the page tens of milliseconds of processor time, taken from the encoders:
// ten applies a second cost a 500-file run about two processor-seconds more
// than four, for a count that moves no more smoothly to the eye.
const RUN_PROGRESS_PACE = { fallbackMs: 250, hiddenMs: 50, minIntervalMs: 250 };

/** Whether each coalesced apply waits for a frame; switched off only to measure what coalescing saves. */
export interface WiringOptions {
  coalesce?: boolean;
}

/** The progress of one audio wizard flow (convert or compress), coalesced per frame. */
function audioRunWiring(flow: FlowStore, options: WiringOptions) {
  const progressFilter = new AttemptFilter();
  const statsFilter = new AttemptFilter();
  const coalescer = new ProgressCoalescer<AudioPending>(
    (pending) => {
      if (!isConvertRunning(flow)) return;
      const patch: Record<string, unknown> = {};
      if (pending.progressIndex !== undefined) {
        const stored = flow.get<unknown>("progressIndex", 0);
        patch.progressIndex = Math.max(typeof stored === "number" ? stored : 0, pending.progressIndex);
      }
      if (pending.runTotalCount !== undefined) patch.runTotalCount = pending.runTotalCount;
      if ("progressPhase" in pending) patch.progressPhase = pending.progressPhase;
      if ("workerStats" in pending) patch.workerStats = pending.workerStats;
      flow.setMany(patch);
    },
    RUN_PROGRESS_PACE,
  );
  const offer = (values: Partial<AudioPending>): void => {
    if (!isConvertRunning(flow)) {
      coalescer.discard();
      return;
    }
    coalescer.update(values);
    if (options.coalesce === false) coalescer.flush();
  };
  return { flow, progressFilter, statsFilter, offer, dispose: () => coalescer.dispose() };
}

/** Applies the audio process's events to the audio flows; returns the function that ends the wiring. */
export function wireAudioProgress(host: AudioSidecarHost, stores: FlowStores, options: WiringOptions = {}): () => void {
  const convert = store(stores, "audio.convert");
  const metadata = store(stores, "audio.metadata");
  const rip = store(stores, "audio.rip-cd");
  // Convert and compress keep their own flows; an event belongs to the flow
  // whose run attempt it names, and an event without one to the flow running.
  const runs = [audioRunWiring(convert, options), ...(stores.has("audio.compress") ? [audioRunWiring(store(stores, "audio.compress"), options)] : [])];
  const runOf = (event: { attemptId?: unknown }) => {
    const attemptId = typeof event.attemptId === "string" ? event.attemptId : undefined;
    if (attemptId !== undefined) {
      const named = runs.find((run) => run.flow.get<unknown>("runAttemptId", "") === attemptId);
      if (named) return named;
    }
    return runs.find((run) => isConvertRunning(run.flow)) ?? runs[0]!;
  };

  const unsubscribes = [
    host.onProgress((event) => {
      const run = runOf(event);
      if (!run.progressFilter.accepts(event, run.flow.get<unknown>("runAttemptId", ""))) return;
      const values: Partial<AudioPending> = {
        progressIndex: Math.min(event.completed, event.total),
        runTotalCount: event.total,
      };
      if (event.phase !== undefined) values.progressPhase = event.phase;
      run.offer(values);
    }),
    host.onWorkerStats((stats) => {
      const run = runOf(stats);
      if (!run.statsFilter.accepts(stats, run.flow.get<unknown>("runAttemptId", ""))) return;
      run.offer({ workerStats: stats });
    }),
    host.onFatalError((fatal) => {
      logTaggedError("audio-sidecar-fatal", fatal);
      const sentence = describeSidecarError(fatal.detail ?? fatal.message);
      for (const { flow } of runs) {
        const busy = hasRunFlag(flow) || flow.get<unknown>("step", "setup-source") === "progress";
        if (busy && !isRunCancelled(flow)) flow.setMany({ runtimeError: sentence, step: "results" });
      }
      if (isMetadataWriting(metadata)) metadata.set("errorMessage", sentence);
      if (isRipActive(rip)) rip.set("runtimeError", sentence);
    }),
    host.onRipProgress((payload) => rip.set("progress", payload)),
    host.onDvdRipProgress((payload) => rip.set("dvdProgress", payload)),
    host.onRipTrackComplete((payload) => {
      const track = payload?.track;
      if (!isRecord(track)) return;
      rip.set<unknown[]>(
        "trackResults",
        (previous) => {
          const list = Array.isArray(previous) ? previous : [];
          const index = list.findIndex((entry) => isRecord(entry) && entry.number === track.number);
          if (index === -1) return [...list, track];
          return list.map((entry, i) => (i === index ? track : entry));
        },
        [],
      );
    }),
    host.onBatchRipUpdate((payload) => rip.set("batchRipState", payload)),
    host.onMetadataWriteProgress((payload) =>
      metadata.set("writeProgress", { completed: payload.completed, total: payload.total }),
    ),
    host.onTagScanProgress((payload) => metadata.setMany({ scanned: payload.scanned, total: payload.total })),
  ];

  return () => {
    for (const run of runs) run.dispose();
    for (const unsubscribe of unsubscribes) unsubscribe();
  };
}

interface MediaPending {
  progressIndex: number;
  progressSnapshot: Record<string, unknown>;
  workerStats: unknown;
  items: Record<string, unknown>[];
}

const MAX_RESULT_ITEMS = 500;

function mergeResultItems(stored: unknown, incoming: Record<string, unknown>[]): unknown[] {
  let list: unknown[] = Array.isArray(stored) ? [...(stored as unknown[])] : [];
  for (const item of incoming) {
    const input = String(item.input);
    const output = String(item.output);
    list = list.filter((entry) => !(isRecord(entry) && String(entry.input) === input && String(entry.output) === output));
    list.push(item);
  }
  return list.length > MAX_RESULT_ITEMS ? list.slice(list.length - MAX_RESULT_ITEMS) : list;
}

/** Applies a picture or video process's conversion progress to its convert flow. */
export function wireMediaProgress(
  client: ModuleSidecarClient,
  flow: FlowStore,
  kind: "pictures" | "video",
  options: WiringOptions = {},
): () => void {
  const coalescer = new ProgressCoalescer<MediaPending>(
    (pending) => {
      if (!isConvertRunning(flow)) return;
      const patch: Record<string, unknown> = {};
      if (pending.progressIndex !== undefined) {
        const stored = flow.get<unknown>("progressIndex", 0);
        patch.progressIndex = Math.max(typeof stored === "number" ? stored : 0, pending.progressIndex);
      }
      if (pending.progressSnapshot !== undefined) patch.progressSnapshot = pending.progressSnapshot;
      if ("workerStats" in pending) patch.workerStats = pending.workerStats;
      if (pending.items && pending.items.length > 0) {
        patch.resultItems = mergeResultItems(flow.get<unknown>("resultItems", []), pending.items);
      }
      flow.setMany(patch);
    },
    RUN_PROGRESS_PACE,
  );
  const done = (): void => {
    if (options.coalesce === false) coalescer.flush();
  };

  const offProgress = client.on("convert-progress", (payload) => {
    if (!isRecord(payload)) return;
    // A run resumed after a reload counts on from the files it finished before.
    const resumed = flow.get<unknown>("resumedCount", 0);
    const offset = typeof resumed === "number" && resumed > 0 ? resumed : 0;
    const completed = Number(payload.completed) + offset;
    const total = Number(payload.total) + offset;
    const index = Math.min(completed, total);
    const snapshot: Record<string, unknown> = { completed: index, total };
    if (payload.currentInput !== undefined) snapshot.currentInput = payload.currentInput;
    if (payload.currentOutput !== undefined) snapshot.currentOutput = payload.currentOutput;
    coalescer.mutate((pending) => {
      const next: Partial<MediaPending> = { progressIndex: index, progressSnapshot: snapshot };
      if (kind === "pictures" && isRecord(payload.item)) next.items = [...(pending.items ?? []), payload.item];
      return next;
    });
    done();
  });
  const offStats = client.on("worker-stats", (payload) => {
    coalescer.update({ workerStats: payload });
    done();
  });
  return () => {
    coalescer.dispose();
    offProgress();
    offStats();
  };
}

/** The catalog's scan progress, unless the user is cancelling the scan. */
export function wireCatalogScanProgress(client: ModuleSidecarClient, flow: FlowStore): () => void {
  return client.on("scan-progress", (payload) => {
    if (flow.get<unknown>("isCancelling", false) !== true) flow.set("progress", payload);
  });
}
