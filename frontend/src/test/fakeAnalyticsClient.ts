import { vi } from "vitest";
import type { AnalyticsClient } from "../features/analytics";

/** An analytics client whose every method is a spy; nothing leaves the page. */
export function fakeAnalyticsClient() {
  return {
    init: vi.fn(),
    capture: vi.fn(),
    captureException: vi.fn(),
    register: vi.fn(),
    get_distinct_id: vi.fn(() => "distinct"),
    get_session_id: vi.fn(() => "session"),
    opt_in_capturing: vi.fn(),
    opt_out_capturing: vi.fn(),
    startSessionRecording: vi.fn(),
    stopSessionRecording: vi.fn(),
    sessionRecordingStarted: vi.fn(() => false),
  } satisfies AnalyticsClient;
}

export type FakeAnalyticsClient = ReturnType<typeof fakeAnalyticsClient>;
