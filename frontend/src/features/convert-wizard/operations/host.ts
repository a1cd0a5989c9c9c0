import type { ModuleLockQueue, PlanPhaseProgress, PrepareBatchEstimate } from "../../sidecar";
import type { LocalStateStore } from "../controller/store";
import type { FolderScanLiveProgress } from "../model/sources";
import type { WizardFlow } from "./wizardFlow";

// What the wizard's shared operations work on: the module's flow, the
// screen state beside it, the module's client, and the few rules in which
// one module differs from another (its lock, its error tags, how its host
// says it is shutting down). Each module's controller makes one host and
// hands it to every operation it composes.

export interface PrepareProgressState {
  estimate: PrepareBatchEstimate;
  startedAt: number;
  phase?: PlanPhaseProgress;
  bytes: number;
}

/** The smallest shape of a result row the shared operations read and change. */
export interface WizardResultRow {
  id: string;
  status: string;
  outputFile: string;
  detail?: string | null;
  quarantinedOutputFile?: string | null;
}

/** Screen state that is not kept with the flow. */
export interface WizardLocalState<R extends WizardResultRow = WizardResultRow, D = unknown> {
  folderFiles: Record<string, string[]>;
  liveScan?: FolderScanLiveProgress;
  scanStartedAt?: number;
  reviewLoad?: { loaded: number; total: number };
  isLoadingReviewRows: boolean;
  reviewIncomplete: boolean;
  resultRows: R[];
  resultHasMore: boolean;
  isLoadingMoreResults: boolean;
  restoringIds: string[];
  rowFailuresAcknowledged: boolean;
  droppedInputs: D[];
  preparedPlanMode: boolean;
  planId?: string;
  isApplyingBulk: boolean;
  prepare?: PrepareProgressState;
  reportExpanded: boolean;
}

export const INITIAL_WIZARD_LOCAL: WizardLocalState<never, never> = {
  folderFiles: {},
  isLoadingReviewRows: false,
  reviewIncomplete: false,
  resultRows: [],
  resultHasMore: false,
  isLoadingMoreResults: false,
  restoringIds: [],
  rowFailuresAcknowledged: false,
  droppedInputs: [],
  preparedPlanMode: false,
  isApplyingBulk: false,
  reportExpanded: false,
};

/** Where one module's wizard differs from the others'. */
export interface WizardModuleRules {
  /** The run lock the module's work holds. */
  lockName: Parameters<ModuleLockQueue["acquire"]>[0];
  /** The label the lock shows for an action ("Audio Convert", "Audio Retry"…). */
  lockLabel(action: "convert" | "dry-run" | "retry" | "resume" | "preview"): string;
  /** The person's sentence for a failure of `what` ("scan", "prepare", "run"…), logged under the module's tag. */
  errorMessage(error: unknown, what: string): string;
  /** Whether a failure only says the module's host is going away with the window. */
  isHostShutdown(error: unknown): boolean;
}

export interface WizardOperationDeps {
  lockQueue: ModuleLockQueue;
  now: () => number;
  yieldToIdle: () => Promise<void>;
  makeAttemptId: () => string;
}

/**
 * The state one wizard's operations share. `generation` moves on with
 * every plan, run and Start over; an answer that arrives for an older
 * generation changes nothing.
 */
export class WizardOperationHost<K extends string, L extends WizardLocalState<WizardResultRow, unknown>, C> {
  generation = 0;
  /**
   * Whether a run, dry run or retry is being started or awaited. No screen
   * shows it, so it is kept here rather than in the screen state, where
   * setting it would redraw the whole screen just before the run replaces it.
   */
  inFlight = false;

  constructor(
    readonly flow: WizardFlow<K>,
    private readonly localStore: LocalStateStore<L>,
    readonly client: () => C | null,
    readonly rules: WizardModuleRules,
    readonly deps: WizardOperationDeps,
  ) {}

  get local(): L {
    return this.localStore.current;
  }

  setLocal(patch: Partial<L>): void {
    this.localStore.patch(patch);
  }

  /** Starts a new generation and answers its number. */
  nextGeneration(): number {
    this.generation += 1;
    return this.generation;
  }

  isCurrent(generation: number): boolean {
    return generation === this.generation;
  }

  acquireLock(action: Parameters<WizardModuleRules["lockLabel"]>[0], owner: "wizard" | "explorer" = "wizard"): Promise<() => void> {
    return this.deps.lockQueue.acquire(this.rules.lockName, owner, this.rules.lockLabel(action));
  }
}
