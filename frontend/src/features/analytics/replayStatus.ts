import { useSyncExternalStore } from "react";

export type ReplayStatus = "disabled" | "starting" | "started" | "unavailable";
export type RequestErrorClass = "http_5xx" | "http_4xx" | "network" | "unknown";

export interface ReplayStatusState {
  replayStatus: ReplayStatus;
  requestFailureCount: number;
  lastRequestErrorClass: RequestErrorClass | null;
}

const INITIAL: ReplayStatusState = { replayStatus: "disabled", requestFailureCount: 0, lastRequestErrorClass: null };

let state: ReplayStatusState = INITIAL;
const listeners = new Set<() => void>();

function update(next: ReplayStatusState): void {
  state = next;
  for (const listener of [...listeners]) listener();
}

export function getReplayStatusState(): ReplayStatusState {
  return state;
}

export function setReplayStatus(replayStatus: ReplayStatus): void {
  if (state.replayStatus !== replayStatus) update({ ...state, replayStatus });
}

export function requestErrorClass(status: unknown, error: unknown): RequestErrorClass {
  if (typeof status === "number" && status >= 500 && status <= 599) return "http_5xx";
  if (typeof status === "number" && status >= 400 && status <= 499) return "http_4xx";
  if ((typeof status !== "number" || status === 0) && error) return "network";
  return "unknown";
}

/** Counts one failed request of the analytics client. */
export function recordRequestFailure(status: unknown, error: unknown): void {
  update({
    ...state,
    requestFailureCount: state.requestFailureCount + 1,
    lastRequestErrorClass: requestErrorClass(status, error),
  });
}

export function subscribeReplayStatus(listener: () => void): () => void {
  const entry = (): void => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

export function useReplayStatus(): ReplayStatusState {
  return useSyncExternalStore(subscribeReplayStatus, getReplayStatusState, getReplayStatusState);
}

export function resetReplayStatusForTests(): void {
  state = INITIAL;
}
