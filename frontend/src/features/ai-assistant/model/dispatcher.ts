import type { ModuleLockQueue, ReleaseModuleLock } from "../../sidecar";
import {
  canonicalJson,
  checkAutomationRequest,
  codeOf,
  isRecord,
  isStateChanging,
  isWholeNumber,
  refusal,
  type AutomationAnswer,
  type AutomationApiRequest,
} from "./request";

// Carries out the assistant's checked requests: job starts with their
// idempotency and follow-up, catalog previews and applies, watch-folder
// actions, and everything else passed through to the module's automation API.

export interface AutomationJobRecord {
  id: string;
  mediaType: "audio" | "pictures" | "video";
  status: string;
  count: number;
  updated: number;
}

export type AutomationApi = (request: AutomationApiRequest, expires: number) => Promise<AutomationAnswer>;
export type WatchHandler = (action: string, body: unknown) => Promise<unknown>;

export interface JobSaver {
  /** Stores the record, replacing the one with `replaces` (or its own id). */
  save(record: AutomationJobRecord, replaces?: string): void;
}

export interface DispatcherDeps {
  api: AutomationApi;
  /** The watch-folder handler, or null while the watch engine is not loaded. */
  watchdog: () => WatchHandler | null;
  jobs: JobSaver;
  locks: Pick<ModuleLockQueue, "tryAcquire">;
  clock?: () => number;
  sleep?: (ms: number) => Promise<void>;
  newJobId?: () => string;
}

const MAX_IDEMPOTENCY = 128;
const MAX_PREVIEWS = 32;
const PREVIEW_LIFETIME_MS = 600_000;
const FOLLOW_UP_PAUSE_MS = 1_000;
const DRAIN_BUDGET_MS = 6_000;
const CANCEL_POLL_MS = 200;
const FINAL = new Set(["completed", "completed_with_errors", "cancelled", "failed"]);
const MODULE_OF = { audio: "audio", image: "pictures", video: "video", cleanup: "cleanup" } as const;

interface RunningJob {
  record: AutomationJobRecord;
  release: ReleaseModuleLock;
  mediaType: AutomationApiRequest["mediaType"];
}

interface CatalogPreview {
  affected: number;
  expires: number;
  action: string;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function newUuid(): string {
  return globalThis.crypto.randomUUID();
}

export class AutomationJobDispatcher {
  private stopped = false;
  private drainPromise: Promise<void> | undefined;
  private readonly results = new Map<string, { body: string; answer: AutomationAnswer }>();
  private readonly starting = new Set<string>();
  private readonly running = new Map<string, RunningJob>();
  private readonly previews = new Map<string, CatalogPreview>();
  private readonly clock: () => number;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly newJobId: () => string;

  constructor(private readonly deps: DispatcherDeps) {
    this.clock = deps.clock ?? Date.now;
    this.sleep = deps.sleep ?? defaultSleep;
    this.newJobId = deps.newJobId ?? (() => `job_${newUuid()}`);
  }

  get isStopped(): boolean {
    return this.stopped;
  }

  /** The ids of the jobs this dispatcher still follows or holds a lock for. */
  runningJobIds(): string[] {
    return [...this.running.keys()];
  }

  async dispatch(raw: unknown, deadline: number): Promise<AutomationAnswer> {
    try {
      const request = checkAutomationRequest(raw);
      if (!request) return refusal("INVALID_OR_UNAVAILABLE_OPERATION");
      if (this.expired(deadline)) return refusal("COMMAND_EXPIRED");
      if (isStateChanging(request) && request.humanConfirmed !== true && request.appConfirmation === undefined) {
        return refusal("HUMAN_CONFIRMATION_REQUIRED");
      }
      if (request.mediaType === "watchdog") return await this.watch(request);
      if (request.method === "POST" && request.path === "/jobs") return await this.startJob(request, deadline);
      return await this.passThrough(request, deadline);
    } catch (error) {
      return refusal(codeOf(error) ?? "INVALID_OR_UNAVAILABLE_OPERATION");
    }
  }

  private expired(deadline: number): boolean {
    return this.stopped || !(deadline > this.clock());
  }

  private async watch(request: AutomationApiRequest): Promise<AutomationAnswer> {
    const handler = this.deps.watchdog();
    if (!handler) return refusal("WATCHDOG_UNAVAILABLE");
    const action = request.path === "/health" ? "health" : request.path.replace(/^\/service\//, "");
    try {
      const answer = await handler(action, request.body);
      if (action === "health" && isRecord(answer)) {
        return { status: 200, data: { ...answer, apiVersion: "v1", version: "1.0.0", uptimeSeconds: 0 } };
      }
      return { status: 200, data: answer };
    } catch (error) {
      return refusal(codeOf(error) ?? "INVALID_OR_UNAVAILABLE_OPERATION");
    }
  }

  private async startJob(request: AutomationApiRequest, deadline: number): Promise<AutomationAnswer> {
    if (request.key === undefined) return refusal("IDEMPOTENCY_KEY_REQUIRED");
    const idem = `${request.mediaType}:${request.key}`;
    const body = canonicalJson(request.body ?? null);
    const stored = this.results.get(idem);
    if (stored) return stored.body === body ? stored.answer : refusal("IDEMPOTENCY_CONFLICT");
    if (this.starting.has(idem)) return refusal("JOB_START_IN_PROGRESS");
    if (this.results.size >= MAX_IDEMPOTENCY) return refusal("TOO_MANY_OPERATIONS");
    if (request.mediaType === "cleanup" || request.mediaType === "watchdog") return refusal("UNSUPPORTED_ENGINE");
    const module = MODULE_OF[request.mediaType];

    this.starting.add(idem);
    let release: ReleaseModuleLock | undefined;
    try {
      const previewRequest: AutomationApiRequest = { ...request, path: "/jobs/preview" };
      delete previewRequest.key;
      const preview = await this.deps.api(previewRequest, deadline);
      if (preview.status !== 200) return preview;
      const data = isRecord(preview.data) ? preview.data : {};
      if (!isWholeNumber(data.inputCount, 1) || !isWholeNumber(data.outputCount, 1)) return refusal("INVALID_API_RESPONSE");
      const count = Math.max(data.inputCount, data.outputCount);

      release = this.deps.locks.tryAcquire(module, "automation", "AI assistant conversion");
      if (!release) return refusal("ENGINE_BUSY");
      const jobId = this.newJobId();
      if (this.expired(deadline)) return refusal("COMMAND_EXPIRED");

      const entry: RunningJob = { record: { id: jobId, mediaType: module, status: "starting", count, updated: this.clock() }, release, mediaType: request.mediaType };
      this.running.set(jobId, entry);
      release = undefined;
      this.deps.jobs.save(entry.record);

      let answer: AutomationAnswer | undefined;
      try {
        answer = await this.deps.api({ ...request, key: jobId }, deadline);
      } catch {
        answer = undefined;
      }
      const started = answer && isRecord(answer.data) ? answer.data : undefined;
      const ok2xx = answer !== undefined && answer.status >= 200 && answer.status < 300;
      if (!answer || answer.status >= 500 || (ok2xx && (typeof started?.jobId !== "string" || typeof started?.status !== "string"))) {
        // The module may have started the job: keep its lock until the
        // connection ends so nothing else writes beside it.
        if (!this.stopped) this.saveRecord(entry, "interrupted");
        const uncertain = refusal("JOB_START_UNCERTAIN_CHECK_OUTPUTS");
        this.remember(idem, body, uncertain);
        return uncertain;
      }
      if (!ok2xx) {
        this.running.delete(jobId);
        entry.release();
        return answer;
      }

      this.remember(idem, body, answer);
      const serviceId = started!.jobId as string;
      if (serviceId !== jobId && this.running.has(serviceId)) {
        this.running.delete(jobId);
        entry.release();
        return answer;
      }
      this.running.delete(jobId);
      this.running.set(serviceId, entry);
      const previousId = entry.record.id;
      entry.record = { ...entry.record, id: serviceId };
      if (this.stopped) {
        this.saveRecord(entry, "interrupted", previousId);
        return refusal("CONNECTION_STOPPED_CHECK_OUTPUTS");
      }
      this.saveRecord(entry, started!.status as string, previousId);
      void this.followUp(serviceId);
      return answer;
    } finally {
      this.starting.delete(idem);
      release?.();
    }
  }

  private remember(idem: string, body: string, answer: AutomationAnswer): void {
    this.results.set(idem, { body, answer });
  }

  private saveRecord(entry: RunningJob, status: string, replaces?: string): void {
    entry.record = { ...entry.record, status, updated: this.clock() };
    this.deps.jobs.save(entry.record, replaces);
  }

  private async followUp(jobId: string): Promise<void> {
    const entry = this.running.get(jobId);
    if (!entry) return;
    const apiRequest = (path: string): AutomationApiRequest => ({ method: "GET", path, mediaType: entry.mediaType });
    const far = () => this.clock() + 60_000;
    try {
      let status = entry.record.status;
      do {
        await this.sleep(FOLLOW_UP_PAUSE_MS);
        if (this.stopped || this.running.get(jobId) !== entry) return;
        const answer = await this.deps.api(apiRequest(`/jobs/${jobId}`), far());
        if (this.stopped || this.running.get(jobId) !== entry) return;
        if (answer.status !== 200 || !isRecord(answer.data) || typeof answer.data.status !== "string") {
          this.saveRecord(entry, "interrupted");
          return;
        }
        status = answer.data.status;
        if (status !== entry.record.status) this.saveRecord(entry, status);
      } while (!FINAL.has(status));

      const results = await this.deps.api(apiRequest(`/jobs/${jobId}/results`), far());
      if (this.stopped || this.running.get(jobId) !== entry) return;
      const summary = isRecord(results.data) && isRecord(results.data.summary) ? results.data.summary : undefined;
      if (results.status === 200 && isWholeNumber(summary?.outputs) && summary.outputs <= entry.record.count) {
        this.running.delete(jobId);
        entry.release();
        return;
      }
      this.saveRecord(entry, "interrupted");
    } catch {
      if (!this.stopped && this.running.get(jobId) === entry) this.saveRecord(entry, "interrupted");
    }
  }

  private async passThrough(request: AutomationApiRequest, deadline: number): Promise<AutomationAnswer> {
    const action = request.path.startsWith("/service/") ? request.path.slice("/service/".length) : undefined;
    if (request.mediaType === "cleanup" && action?.startsWith("apply-")) {
      const planId = isRecord(request.body) ? request.body.planId : undefined;
      const preview = typeof planId === "string" ? this.previews.get(planId) : undefined;
      if (!preview || preview.expires <= this.clock() || preview.action !== action) return refusal("PREVIEW_EXPIRED");
    }
    const answer = await this.deps.api(request, deadline);
    if (request.mediaType === "cleanup" && action?.startsWith("prepare-") && answer.status === 200) {
      const now = this.clock();
      for (const [id, preview] of this.previews) if (preview.expires <= now) this.previews.delete(id);
      const data = isRecord(answer.data) ? answer.data : {};
      if (typeof data.planId !== "string" || !isWholeNumber(data.affectedCount)) return answer;
      if (this.previews.size >= MAX_PREVIEWS) return refusal("TOO_MANY_PREVIEWS");
      this.previews.set(data.planId, { affected: data.affectedCount, expires: now + PREVIEW_LIFETIME_MS, action: `apply-${action.slice("prepare-".length)}` });
    }
    return answer;
  }

  /** Refuses every new command from now on. */
  quiesce(): void {
    this.stopped = true;
  }

  /**
   * Cancels the running jobs one after the other and waits for their final
   * results, for at most six seconds in all. Only the first call drains.
   */
  drain(): Promise<void> {
    this.drainPromise ??= this.runDrain();
    return this.drainPromise;
  }

  private runDrain(): Promise<void> {
    this.stopped = true;
    const until = this.clock() + DRAIN_BUDGET_MS;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const budget = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, DRAIN_BUDGET_MS);
    });
    const work = (async () => {
      for (const [jobId, entry] of [...this.running]) {
        if (this.clock() >= until) break;
        if (entry.mediaType !== "audio" && entry.mediaType !== "image" && entry.mediaType !== "video") continue;
        try {
          await this.deps.api({ method: "POST", path: `/jobs/${jobId}/cancel`, mediaType: entry.mediaType }, until);
          while (this.clock() < until) {
            const answer = await this.deps.api({ method: "GET", path: `/jobs/${jobId}/results`, mediaType: entry.mediaType }, until);
            if (answer.status === 409) {
              await this.sleep(CANCEL_POLL_MS);
              continue;
            }
            const data = isRecord(answer.data) ? answer.data : {};
            const summary = isRecord(data.summary) ? data.summary : {};
            if (
              answer.status === 200 &&
              data.jobId === jobId &&
              typeof data.status === "string" &&
              FINAL.has(data.status) &&
              isWholeNumber(summary.outputs) &&
              summary.outputs <= entry.record.count
            ) {
              this.saveRecord(entry, data.status);
            }
            break;
          }
        } catch {
          // A job that cannot be reached ends as interrupted when the dispatcher stops.
        }
      }
    })();
    return Promise.race([work, budget]).finally(() => clearTimeout(timer));
  }

  /** Ends every job entry: final statuses are kept, the rest become "interrupted"; locks are released. */
  stop(): void {
    this.stopped = true;
    for (const entry of this.running.values()) {
      if (!FINAL.has(entry.record.status)) this.saveRecord(entry, "interrupted");
      entry.release();
    }
    this.running.clear();
    this.previews.clear();
  }
}
