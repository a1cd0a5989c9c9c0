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
