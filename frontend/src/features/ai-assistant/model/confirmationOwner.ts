import type { AutomationJobDispatcher } from "./dispatcher";
import {
  canonicalJson,
  checkAutomationRequest,
  codeWithin,
  isRecord,
  refusal,
  takeAppConfirmation,
  type AutomationAnswer,
  type AutomationApiRequest,
} from "./request";
import { applyReview, jobReview, type AppConfirmationReview, type ReviewContents } from "./reviewContents";

// The in-app confirmation: a state-changing request that asks for it is
// shown to the person in a review window and started only once accepted.
// The host's one-time confirmation binds the start to exactly what was shown.

export interface ConfirmationHost {
  open(request: AutomationApiRequest): Promise<{ id: string; expires: number }>;
  cancel(id: string): Promise<void>;
  consume(id: string, request: AutomationApiRequest): Promise<void>;
}

export interface AppConfirmationOwnerDeps {
  dispatcher: Pick<AutomationJobDispatcher, "dispatch">;
  host: ConfirmationHost;
  clock?: () => number;
}

export type ReviewOutcome = "accepted" | "declined" | "expired" | "cancelled";

interface CurrentReview {
  key: string;
  fingerprint: string;
  request: AutomationApiRequest;
  review: AppConfirmationReview;
  outcome: Promise<ReviewOutcome>;
  settle: (outcome: ReviewOutcome) => void;
  timer: ReturnType<typeof setTimeout>;
}

type Decided = { fingerprint: string; result: Promise<AutomationAnswer> } | { fingerprint: string; declined: true };

const MAX_ENTRIES = 128;
const CONFIRMATION_LIFETIME_MS = 600_000;
const PENDING_MARGIN_MS = 15_000;
const CONFIRMED_START_MS = 30_000;

/** A map that keeps the last `limit` entries written. */
function writeBounded<V>(map: Map<string, V>, key: string, value: V): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > MAX_ENTRIES) map.delete(map.keys().next().value as string);
}

export class AppConfirmationOwner {
  private stopped = false;
  private current: CurrentReview | null = null;
  private opening: string | null = null;
  private readonly decided = new Map<string, Decided>();
  private readonly prepared = new Map<string, { data: unknown; expires: number }>();
  private readonly listeners = new Set<() => void>();
  private readonly clock: () => number;

  constructor(private readonly deps: AppConfirmationOwnerDeps) {
    this.clock = deps.clock ?? Date.now;
  }

  /** The review the window shows now, or null. */
  review(): AppConfirmationReview | null {
    return this.current?.review ?? null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  async dispatch(command: unknown, deadline: number): Promise<AutomationAnswer> {
    if (isRecord(command) && command.appConfirmation !== undefined) return refusal("INVALID_OR_UNAVAILABLE_OPERATION");
    const { request: raw, app } = takeAppConfirmation(command);
    if (!app) {
      const answer = await this.deps.dispatcher.dispatch(raw, deadline);
      this.keepPrepared(raw, answer);
      return answer;
    }
    if (this.stopped || !(deadline > this.clock())) return refusal("COMMAND_EXPIRED");
    const request = checkAutomationRequest(raw);
    if (!request) return refusal("INVALID_OR_UNAVAILABLE_OPERATION");
    const isJob = request.path === "/jobs" && request.key !== undefined;
    if (request.method !== "POST" || !(isJob || request.path.startsWith("/service/apply-")) || request.humanConfirmed !== undefined) {
      return refusal("APP_CONFIRMATION_INVALID");
    }
    const planId = isRecord(request.body) ? request.body.planId : undefined;
    const key = `${request.mediaType}:${request.path}:${isJob ? request.key! : String(planId)}`;
    const fingerprint = canonicalJson([request.method, request.path, request.mediaType, request.key ?? null, request.body ?? null]);

    const decided = this.decided.get(key);
    if (decided) {
      if (decided.fingerprint !== fingerprint) return refusal("CONFIRMATION_CONFLICT");
      return "declined" in decided ? refusal("CONFIRMATION_DECLINED") : decided.result;
    }
    if (this.current?.key === key) {
      if (this.current.fingerprint !== fingerprint) return refusal("CONFIRMATION_CONFLICT");
      return this.waitFor(this.current, key, deadline);
    }
    if (this.current || this.opening !== null) return refusal("CONFIRMATION_BUSY");

    this.opening = key;
    let review: CurrentReview;
    try {
      const contents = await this.buildContents(request, deadline);
      if (!("title" in contents)) return contents;
      if (this.stopped || !(deadline > this.clock())) return refusal("COMMAND_EXPIRED");
      let opened: { id: string; expires: number };
      try {
        opened = await this.deps.host.open(request);
      } catch (error) {
        return refusal(codeWithin(error) ?? "CONFIRMATION_UNAVAILABLE");
      }
      if (this.stopped) {
        await this.deps.host.cancel(opened.id).catch(() => undefined);
        return refusal("CONFIRMATION_CANCELLED");
      }
      review = this.begin(key, fingerprint, request, contents, opened);
    } finally {
      if (this.opening === key) this.opening = null;
    }
    return this.waitFor(review, key, deadline);
  }

  private async buildContents(request: AutomationApiRequest, deadline: number): Promise<ReviewContents | AutomationAnswer> {
    if (request.path === "/jobs") {
      const preview = await this.deps.dispatcher.dispatch({ method: "POST", path: "/jobs/preview", mediaType: request.mediaType, body: request.body }, deadline);
      if (preview.status !== 200) return preview;
      return jobReview(request, preview.data);
    }
    const planId = isRecord(request.body) ? request.body.planId : undefined;
    const prepared = typeof planId === "string" ? this.prepared.get(`${request.mediaType}:${planId}`) : undefined;
    if (!prepared || prepared.expires <= this.clock()) return refusal("PREVIEW_EXPIRED");
    return applyReview(request.path.slice("/service/".length), prepared.data);
  }

  private begin(key: string, fingerprint: string, request: AutomationApiRequest, contents: ReviewContents, opened: { id: string; expires: number }): CurrentReview {
    const expires = Math.min(opened.expires, this.clock() + CONFIRMATION_LIFETIME_MS);
    let settle!: (outcome: ReviewOutcome) => void;
    const outcome = new Promise<ReviewOutcome>((resolve) => {
      settle = resolve;
    });
    const current: CurrentReview = {
      key,
      fingerprint,
      request,
      review: { ...contents, id: opened.id, expires },
      outcome,
      settle,
      timer: setTimeout(() => this.expire(current), Math.max(0, expires - this.clock())),
    };
    this.current = current;
    this.notify();
    return current;
  }

  private async waitFor(review: CurrentReview, key: string, deadline: number): Promise<AutomationAnswer> {
    const wait = deadline - PENDING_MARGIN_MS - this.clock();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const pending = new Promise<"pending">((resolve) => {
      timer = setTimeout(() => resolve("pending"), Math.max(0, wait));
    });
    const outcome = wait > 0 ? await Promise.race([review.outcome, pending]) : await Promise.race([review.outcome, Promise.resolve("pending" as const)]);
    clearTimeout(timer);
    switch (outcome) {
      case "pending":
        return {
          status: 202,
          data: { confirmation: { status: "pending", expiresInSeconds: Math.max(0, Math.ceil((review.review.expires - this.clock()) / 1000)) } },
        };
      case "accepted": {
        const decided = this.decided.get(key);
        return decided && "result" in decided ? decided.result : refusal("CONFIRMED_START_FAILED");
      }
      case "declined":
        return refusal("CONFIRMATION_DECLINED");
      case "expired":
        return refusal("CONFIRMATION_EXPIRED");
      default:
        return refusal("CONFIRMATION_CANCELLED");
    }
  }

  /** The person's answer to the review with the host's id `id`; any other id is ignored. */
  decide(id: string, accepted: boolean): void {
    const current = this.current;
    if (!current || current.review.id !== id) return;
    if (current.review.expires <= this.clock()) {
      this.expire(current);
      return;
    }
    if (accepted) {
      writeBounded(this.decided, current.key, { fingerprint: current.fingerprint, result: this.confirmedStart(current) });
      this.end(current, "accepted");
    } else {
      writeBounded(this.decided, current.key, { fingerprint: current.fingerprint, declined: true });
      void this.deps.host.cancel(id).catch(() => undefined);
      this.end(current, "declined");
    }
  }

  private async confirmedStart(review: CurrentReview): Promise<AutomationAnswer> {
    const confirmed: AutomationApiRequest = { ...review.request, appConfirmation: review.review.id };
    if (review.request.mediaType === "watchdog") {
      try {
        await this.deps.host.consume(review.review.id, review.request);
      } catch (error) {
        return refusal(codeWithin(error) ?? "CONFIRMED_START_FAILED");
      }
    }
    return this.deps.dispatcher.dispatch(confirmed, this.clock() + CONFIRMED_START_MS);
  }

  private expire(review: CurrentReview): void {
    if (this.current !== review) return;
    void this.deps.host.cancel(review.review.id).catch(() => undefined);
    this.end(review, "expired");
  }

  private end(review: CurrentReview, outcome: ReviewOutcome): void {
    clearTimeout(review.timer);
    if (this.current === review) this.current = null;
    review.settle(outcome);
    this.notify();
  }

  private keepPrepared(request: unknown, answer: AutomationAnswer): void {
    if (answer.status !== 200 || !isRecord(request) || request.method !== "POST") return;
    if (typeof request.path !== "string" || !request.path.startsWith("/service/prepare-")) return;
    const planId = isRecord(answer.data) ? answer.data.planId : undefined;
    if (typeof planId !== "string") return;
    writeBounded(this.prepared, `${String(request.mediaType)}:${planId}`, { data: answer.data, expires: this.clock() + CONFIRMATION_LIFETIME_MS });
  }

  /** Ends the open review as cancelled and forgets the prepared results. */
  stop(): void {
    this.stopped = true;
    const current = this.current;
    if (current) {
      void this.deps.host.cancel(current.review.id).catch(() => undefined);
      this.end(current, "cancelled");
    }
    this.prepared.clear();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
