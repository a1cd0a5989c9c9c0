import type { JobSummaryRow } from "../rows";

export type CloseGuardState =
  | { phase: "idle" }
  | { phase: "review"; jobs: JobSummaryRow[]; updated: boolean }
  | { phase: "closing" }
  | { phase: "error"; message: string };

export const SHUTDOWN_BUDGET_MS = 5_000;
/**
 * The longest the close waits for the connections' own stop steps: an AI
 * connection drains its jobs for at most 6,000 ms and then revokes the
 * pairing, which is one more call to the connection service.
 */
export const CONNECTION_STOP_BUDGET_MS = 12_000;
export const CHECK_FAILED_MESSAGE = "Job status could not be checked.";
export const CLOSE_FAILED_MESSAGE = "The app could not close. Check your jobs before trying again.";

export interface CloseGuardDeps {
  /** The unfinished jobs now; may throw when the flows cannot be read. */
  collectUnfinished: () => JobSummaryRow[];
  shutdownAudioHost: () => Promise<void>;
  shutdownSidecarClients: () => Promise<void>;
  destroyWindow: () => Promise<void>;
  /** Stops what lives outside the page (the AI connection); runs beside the module teardown. */
  stopConnections?: () => Promise<void>;
  budgetMs?: number;
  connectionBudgetMs?: number;
}

/** Two lists show the same jobs when each position names the same job of the same run. */
export function sameJobList(a: readonly JobSummaryRow[], b: readonly JobSummaryRow[]): boolean {
  return (
    a.length === b.length &&
    a.every((row, index) => {
      const other = b[index]!;
      return row.id === other.id && row.title === other.title && row.bucket === other.bucket && row.runKey === other.runKey;
    })
  );
}

function settleSafely(start: () => Promise<void>): Promise<unknown> {
  try {
    return Promise.resolve(start()).catch(() => undefined);
  } catch {
    return Promise.resolve();
  }
}

/**
 * The decisions of the close review: whether a close request needs the
 * user's word, whether the list the user confirmed is still the list of
 * unfinished jobs, and the bounded teardown of the module processes before
 * the window goes.
 */
export class CloseGuardController {
  private current: CloseGuardState = { phase: "idle" };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: CloseGuardDeps) {}

  get state(): CloseGuardState {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** A close request from the window; a review, error or close already shown absorbs it. */
  requestClose(): void {
    if (this.current.phase !== "idle") return;
    const jobs = this.collect();
    if (!jobs) return;
    if (jobs.length === 0) void this.close();
    else this.show({ phase: "review", jobs, updated: false });
  }

  /** The user confirmed what `shown` displayed; a confirmation of a state already replaced is ignored. */
  confirm(shown: CloseGuardState): void {
    if (shown !== this.current) return;
    if (shown.phase === "review") {
      const jobs = this.collect();
      if (!jobs) return;
      if (sameJobList(jobs, shown.jobs)) void this.close();
      else this.show({ phase: "review", jobs, updated: true });
    } else if (shown.phase === "error") {
      const jobs = this.collect();
      if (!jobs) return;
      if (jobs.length > 0) this.show({ phase: "review", jobs, updated: true });
      else void this.close();
    }
  }

  /** Keep the app open; the close cannot be called back once it has begun. */
  dismiss(): void {
    if (this.current.phase === "closing" || this.current.phase === "idle") return;
    this.show({ phase: "idle" });
  }

  private collect(): JobSummaryRow[] | undefined {
    try {
      return this.deps.collectUnfinished();
    } catch (error) {
      console.error("[shell] could not check jobs before closing", error);
      this.show({ phase: "error", message: CHECK_FAILED_MESSAGE });
      return undefined;
    }
  }

  private async close(): Promise<void> {
    this.show({ phase: "closing" });
    const budget = this.deps.budgetMs ?? SHUTDOWN_BUDGET_MS;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expired = new Promise<"expired">((resolve) => {
      timer = setTimeout(() => resolve("expired"), budget);
    });
    const stopped = Promise.all([
      settleSafely(this.deps.shutdownAudioHost),
      settleSafely(this.deps.shutdownSidecarClients),
    ]).then(() => "stopped" as const);
    const connections = this.stopConnections();
    const outcome = await Promise.race([stopped, expired]);
    clearTimeout(timer);
    if (outcome === "expired") console.warn(`[shell] sidecar teardown exceeded ${budget}ms`);
    await connections;
    try {
      await this.deps.destroyWindow();
    } catch (error) {
      console.error("[shell] window close failed", error);
      this.show({ phase: "error", message: CLOSE_FAILED_MESSAGE });
    }
  }

  private async stopConnections(): Promise<void> {
    const stop = this.deps.stopConnections;
    if (!stop) return;
    const budget = this.deps.connectionBudgetMs ?? CONNECTION_STOP_BUDGET_MS;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expired = new Promise<"expired">((resolve) => {
      timer = setTimeout(() => resolve("expired"), budget);
    });
    const outcome = await Promise.race([settleSafely(stop).then(() => "stopped" as const), expired]);
    clearTimeout(timer);
    if (outcome === "expired") console.warn(`[shell] connection stop exceeded ${budget}ms`);
  }

  private show(state: CloseGuardState): void {
    this.current = state;
    for (const listener of [...this.listeners]) listener();
  }
}
