// Pause and resume of a running batch, the same for every module: the
// time spent paused is left out of the elapsed time the progress shows.

export interface PauseState {
  isProgressPaused: boolean;
  pauseStartedAt: number | null;
  pausedDurationMs: number;
}

export interface PauseClient {
  pauseConversion(payload?: unknown): Promise<unknown>;
  resumeConversion(payload?: unknown): Promise<unknown>;
}

/** Asks the module to pause or resume and answers the flow fields that change. */
export async function togglePause(client: PauseClient, state: PauseState, now: number): Promise<PauseState> {
  if (state.isProgressPaused) {
    await client.resumeConversion({});
    const pausedFor = typeof state.pauseStartedAt === "number" ? now - state.pauseStartedAt : 0;
    return { pausedDurationMs: state.pausedDurationMs + pausedFor, pauseStartedAt: null, isProgressPaused: false };
  }
  await client.pauseConversion({});
  return { ...state, isProgressPaused: true, pauseStartedAt: now };
}

/** The run's elapsed time without its pauses. */
export function activeElapsedMs(state: PauseState & { runStartedAt: number | null }, now: number): number {
  if (!state.runStartedAt) return 0;
  const pausedNow = state.pauseStartedAt ? now - state.pauseStartedAt : 0;
  return now - state.runStartedAt - state.pausedDurationMs - pausedNow;
}

/** The run state a controller that keeps its own state (not a flow) shows. */
export interface RunControlState extends PauseState {
  step: string;
  isCancelling: boolean;
}

/**
 * Pauses or resumes a running batch of a controller that keeps its own
 * state; nothing happens outside the progress step or while a cancel is
 * under way. A failure is handed to `failed` and changes nothing else.
 */
export async function pauseOrResume(
  client: PauseClient,
  state: RunControlState,
  now: number,
  apply: (patch: PauseState) => void,
  failed: (error: unknown) => void,
): Promise<void> {
  if (state.step !== "progress" || state.isCancelling) return;
  try {
    apply(await togglePause(client, state, now));
  } catch (error) {
    failed(error);
  }
}

/**
 * Asks the module to stop the running batch. `mark` shows the cancel under
 * way; when the module refuses, the mark is taken back and `refused` says
 * why. Nothing happens outside the progress step or while a cancel is
 * already under way.
 */
export async function cancelRun(
  client: { cancelConversion(payload?: unknown): Promise<unknown> },
  state: RunControlState,
  mark: (cancelling: boolean) => void,
  refused: (error: unknown) => void,
): Promise<void> {
  if (state.step !== "progress" || state.isCancelling) return;
  mark(true);
  try {
    await client.cancelConversion({ reason: "user-cancel" });
  } catch (error) {
    mark(false);
    refused(error);
  }
}
