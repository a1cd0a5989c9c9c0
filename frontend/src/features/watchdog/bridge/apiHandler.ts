import { WATCH_ID_PATTERN } from "../model/record";
import type { WatchRecord, WatchRunRecord } from "../model/types";
import type { ApiRunReview, WatchdogController } from "../engine/controller";
import { serializeWatch } from "../engine/controller";

// The watch-folder actions an automation client may ask for: reading, and
// reviewed runs and pauses of non-destructive watches.

export type WatchdogApiController = Pick<
  WatchdogController,
  "listWatches" | "getWatch" | "listRuns" | "previewApiRun" | "runReviewedApi" | "cancelApiRun" | "setEnabled"
>;

export type WatchdogApiHandler = (action: string, body: unknown) => Promise<unknown>;

const MAX_PREVIEWS = 32;
const MAX_OPERATIONS = 32;
const PREVIEW_LIFETIME_MS = 600_000;

interface Preview {
  watch: WatchRecord;
  enabled: boolean;
  run?: ApiRunReview;
  expires: number;
  result?: unknown;
}

interface Operation {
  watchId: string;
  status: string;
  result?: WatchRunRecord | { error: string };
}

const CAPABILITIES = ["watchdog", "watches", "run-history", "reviewed-enable", "pause", "reviewed-run", "run-cancel"];

function fail(code: string): never {
  throw new Error(code);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function field(body: unknown, name: string): string {
  if (!isRecord(body)) fail("INVALID_REQUEST");
  const value = body[name];
  if (typeof value !== "string") fail("INVALID_REQUEST");
  return value;
}

function watchIdOf(body: unknown): string {
  const id = field(body, "watchId");
  if (!WATCH_ID_PATTERN.test(id)) fail("INVALID_REQUEST");
  return id;
}

/** A watch that neither removes, moves nor overwrites anything. */
export function isNonDestructiveWatch(watch: WatchRecord): boolean {
  if (watch.onSuccess.sourceAction !== "leave") return false;
  const plan = watch.output.plan;
  if (watch.module === "video") {
    const targets = Array.isArray(plan.targets) ? plan.targets : [];
    return targets.every((target) => isRecord(target) && target.conflict === "skip");
  }
  return plan.onConflict === "skip";
}

/** A fresh handler with its own previews and operations (the bridge and the AI assistant each get one). */
export function createWatchdogApiHandler(controller: WatchdogApiController, clock: () => number = Date.now): WatchdogApiHandler {
  const previews = new Map<string, Preview>();
  const operations = new Map<string, Operation>();

  function dropExpired(): void {
    const now = clock();
    for (const [id, preview] of previews) if (preview.expires <= now) previews.delete(id);
  }

  function livePreview(planId: string): Preview | undefined {
    const preview = previews.get(planId);
    return preview && preview.expires > clock() ? preview : undefined;
  }

  function operationOf(body: unknown): [string, Operation] {
    const id = field(body, "operationId");
    const operation = operations.get(id);
    if (!operation) fail("OPERATION_NOT_FOUND");
    return [id, operation];
  }

  async function prepareRun(body: unknown) {
    const watchId = field(body, "watchId");
    dropExpired();
    if (previews.size >= MAX_PREVIEWS) fail("TOO_MANY_PREVIEWS");
    const review = await controller.previewApiRun(watchId);
    if (!isNonDestructiveWatch(review.watch)) fail("USE_APP_TO_RUN_DESTRUCTIVE_WATCH");
    const planId = crypto.randomUUID();
    previews.set(planId, { watch: structuredClone(review.watch), enabled: true, run: review, expires: clock() + PREVIEW_LIFETIME_MS });
    return {
      planId,
      affectedCount: review.candidates.length,
      operation: "Convert the reviewed eligible Watchdog files once",
      watch: review.watch,
      candidates: review.candidates,
      effects: "Retain source files, skip existing outputs, and use the saved output settings. Read operation status for completion.",
    };
  }

  function applyRun(body: unknown) {
    const planId = field(body, "planId");
    const preview = livePreview(planId);
    if (!preview?.run) fail("PREVIEW_EXPIRED");
    if (preview.result !== undefined) return preview.result;
    if (operations.size >= MAX_OPERATIONS) {
      for (const [id, operation] of operations) if (operation.status !== "running") operations.delete(id);
      if (operations.size >= MAX_OPERATIONS) fail("TOO_MANY_OPERATIONS");
    }
    const operationId = crypto.randomUUID();
    const operation: Operation = { watchId: preview.watch.id, status: "running" };
    operations.set(operationId, operation);
    const answer = { operationId, status: "running" };
    preview.result = answer;
    controller.runReviewedApi(preview.watch.id, preview.run, operationId).then(
      (run) => {
        operation.status = run.status;
        operation.result = run;
      },
      () => {
        operation.status = "failed";
        operation.result = { error: "WATCH_CHANGED_OR_RUN_FAILED" };
      },
    );
    return answer;
  }

  function prepareEnabled(body: unknown) {
    const watchId = field(body, "watchId");
    const enabled = isRecord(body) ? body.enabled : undefined;
    if (typeof enabled !== "boolean") fail("INVALID_REQUEST");
    const watch = controller.getWatch(watchId);
    if (!watch) fail("WATCH_NOT_FOUND");
    if (enabled && (!isNonDestructiveWatch(watch) || watch.existingFilesPolicy !== "new-only")) fail("USE_APP_TO_ENABLE_DESTRUCTIVE_WATCH");
    dropExpired();
    if (previews.size >= MAX_PREVIEWS) fail("TOO_MANY_PREVIEWS");
    const planId = crypto.randomUUID();
    previews.set(planId, { watch: structuredClone(watch), enabled, expires: clock() + PREVIEW_LIFETIME_MS });
    return {
      planId,
      affectedCount: 1,
      watch,
      enabled,
      effects: enabled
        ? "Enable automatic processing of eligible files, including future files, while Norvo is open. Existing outputs are skipped and source files are retained."
        : "Pause future automatic runs. An active run may finish.",
    };
  }

  async function applyEnabled(body: unknown) {
    const planId = field(body, "planId");
    const preview = livePreview(planId);
    if (!preview || preview.run) fail("PREVIEW_EXPIRED");
    if (preview.result !== undefined) return preview.result;
    if (serializeWatch(controller.getWatch(preview.watch.id)) !== serializeWatch(preview.watch)) fail("WATCH_CHANGED_REVIEW_AGAIN");
    preview.result = { status: "attempted", recovery: "Read the current watch before retrying." };
    const watch = await controller.setEnabled(preview.watch.id, preview.enabled, preview.watch);
    preview.result = { watch };
    return preview.result;
  }

  return async (action, body) => {
    switch (action) {
      case "health":
        return { status: "ok", capabilities: [...CAPABILITIES] };
      case "list":
        return { watches: controller.listWatches() };
      case "runs":
        return { runs: await controller.listRuns(watchIdOf(body)) };
      case "run-status":
        return operationOf(body)[1];
      case "cancel-run": {
        const [id, operation] = operationOf(body);
        if (operation.status !== "running") fail("WATCH_RUN_NOT_ACTIVE");
        controller.cancelApiRun(operation.watchId, id);
        return operation;
      }
      case "prepare-run":
        return prepareRun(body);
      case "apply-run":
        return applyRun(body);
      case "prepare-enabled":
        return prepareEnabled(body);
      case "apply-enabled":
        return applyEnabled(body);
      default:
        return fail("UNKNOWN_WATCHDOG_OPERATION");
    }
  };
}
