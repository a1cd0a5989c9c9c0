import { RESUMED_COUNT_KEY } from "../model/resumedRun";
import { runWorkerCount } from "./basics";
import { activeElapsedMs, cancelRun, pauseOrResume, type PauseClient, type PauseState, type RunControlState } from "./runControl";

// The controls of a running batch that the picture and video wizards share:
// cancel, pause and resume, and the figures the progress step shows (time
// without pauses, files done before a reload, workers in use).

export interface RunControlsPort {
  client: PauseClient & { cancelConversion(payload?: unknown): Promise<unknown> };
  state(): RunControlState & { runStartedAt: number | null };
  setPause(patch: PauseState): void;
  /** Shows a cancel under way, or takes it back when the module refuses. */
  markCancelling(on: boolean): void;
  cancelRefused(error: unknown): void;
  pauseFailed(error: unknown): void;
  /** The flow the run is kept in: a run resumed after a reload notes there how many files were done before. */
  flow: { get<T>(key: string, fallback: T): T };
  now(): number;
  /** The encoders the settings allow at once; undefined leaves it to the computer. */
  maxWorkers(): number | undefined;
}

export class RunControls {
  constructor(private readonly port: RunControlsPort) {}

  cancel(): Promise<void> {
    const port = this.port;
    return cancelRun(port.client, port.state(), (on) => port.markCancelling(on), (error) => port.cancelRefused(error));
  }

  togglePause(): Promise<void> {
    const port = this.port;
    const client = port.client;
    return pauseOrResume(
      { pauseConversion: () => client.pauseConversion(), resumeConversion: () => client.resumeConversion() },
      port.state(),
      port.now(),
      (patch) => port.setPause(patch),
      (error) => port.pauseFailed(error),
    );
  }

  /** The files a run resumed after a reload had finished before it; the speed counts only those since. */
  filesDoneBeforeResume(): number {
    return this.port.flow.get<number>(RESUMED_COUNT_KEY, 0);
  }

  elapsedMs(): number {
    return activeElapsedMs(this.port.state(), this.port.now());
  }

  workerCount(total: number): number {
    return runWorkerCount(total, this.port.maxWorkers());
  }
}
