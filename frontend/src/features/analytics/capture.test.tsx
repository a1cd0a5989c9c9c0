import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settingsStore, SHELL_NAMESPACE } from "../../platform/settingsStore";
import { AnalyticsCard } from "./AnalyticsCard";
import { captureAnalyticsEvent, reportAnalyticsException, reportAnalyticsExceptionOnce, resetAnalyticsCaptureForTests } from "./capture";
import { setAnalyticsClientLoaderForTests, setPosthogCapturingEnabled, setPosthogSessionRecordingEnabled, ensurePosthogInitialized, filterOutgoingEvent } from "./client";
import { resolveAnalyticsConfig, setAnalyticsConfigForTests } from "./config";
import { setAnalyticsExcluded } from "./exclusion";
import { installGlobalErrorReporting } from "./globalErrors";
import { getReplayStatusState, recordRequestFailure, resetReplayStatusForTests } from "./replayStatus";
import { readAnalyticsSettings, resolveConsent } from "./settings";
import { fakeAnalyticsClient, type FakeAnalyticsClient } from "../../test/fakeAnalyticsClient";

const config = { apiKey: "phc_key", apiHost: "https://us.i.posthog.com" };


let client: FakeAnalyticsClient;
const flush = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

beforeEach(() => {
  client = fakeAnalyticsClient();
  setAnalyticsClientLoaderForTests(async () => client);
  setAnalyticsConfigForTests(config);
  resetAnalyticsCaptureForTests();
  resetReplayStatusForTests();
});

afterEach(() => {
  setAnalyticsClientLoaderForTests(undefined);
  setAnalyticsConfigForTests(undefined);
  setAnalyticsExcluded(false);
  vi.useRealTimers();
});

describe("resolveAnalyticsConfig", () => {
  it.each([
    ["https://us.i.posthog.com", "https://us.i.posthog.com"],
    ["https://eu.i.posthog.com/", "https://eu.i.posthog.com"],
    [undefined, "https://us.i.posthog.com"],
    ["https://eu.i.posthog.com/ingest", null],
    ["https://eu.i.posthog.com/?x=1", null],
    ["https://eu.i.posthog.com/#a", null],
    ["http://eu.i.posthog.com", null],
    ["https://analytics.example.com", null],
    ["not a url", null],
  ])("host %j", (host, expected) => {
    const resolved = resolveAnalyticsConfig("phc_key", host);
    expect(resolved?.apiHost ?? null).toBe(expected);
  });

  it("has no configuration without a key, which makes analytics unavailable", () => {
    expect(resolveAnalyticsConfig("", "https://us.i.posthog.com")).toBeNull();
    setAnalyticsConfigForTests(null);
    expect(readAnalyticsSettings()).toEqual({
      isAvailable: false,
      enabled: false,
      consentResolved: true,
      isActive: false,
      replayConsent: false,
      replayActive: false,
    });
  });
});

describe("captureAnalyticsEvent", () => {
  it("starts the client with its fixed options and sends scrubbed properties with the common ones", async () => {
    await captureAnalyticsEvent("app.module_opened", { module_id: "audio", albumTitle: "x" }, { isActive: true });
    expect(client.init).toHaveBeenCalledWith(
      "phc_key",
      expect.objectContaining({
        api_host: "https://us.i.posthog.com",
        autocapture: false,
        capture_pageview: false,
        capture_exceptions: false,
        persistence: "localStorage",
        ip: false,
        disable_session_recording: true,
        disable_external_dependency_loading: true,
        session_recording: expect.objectContaining({ maskAllInputs: true, blockClass: "ph-no-capture", recordBody: false, recordHeaders: false }),
      }),
    );
    expect(client.register).toHaveBeenCalledWith(expect.objectContaining({ schema_version: 1, is_internal: false, app_version: "1.0.0-beta.6" }));
    expect(client.capture).toHaveBeenCalledWith("app.module_opened", {
      module_id: "audio",
      schema_version: 1,
      app_session_id: expect.stringMatching(/^session-/),
      build_profile_id: "norvo-suite",
      product_name: expect.any(String),
    });
  });

  it("sends nothing when inactive, unconfigured or excluded", async () => {
    await captureAnalyticsEvent("app.ready", {}, { isActive: false });
    setAnalyticsExcluded(true);
    await captureAnalyticsEvent("app.ready", {}, { isActive: true });
    await reportAnalyticsException(new Error("x"), {}, { isActive: true });
    setAnalyticsExcluded(false);
    setAnalyticsConfigForTests(null);
    await captureAnalyticsEvent("app.ready", {}, { isActive: true });
    expect(client.capture).not.toHaveBeenCalled();
    expect(client.captureException).not.toHaveBeenCalled();
  });

  it("drops the 61st event of one name within a minute and allows it after the window", async () => {
    vi.useFakeTimers();
    let now = 0;
    resetAnalyticsCaptureForTests(() => now);
    for (let i = 0; i < 61; i += 1) await captureAnalyticsEvent("app.module_opened", {}, { isActive: true });
    await captureAnalyticsEvent("app.ready", {}, { isActive: true });
    expect(client.capture.mock.calls.filter(([name]) => name === "app.module_opened")).toHaveLength(60);
    expect(client.capture.mock.calls.filter(([name]) => name === "app.ready")).toHaveLength(1);
    now = 60_000;
    await captureAnalyticsEvent("app.module_opened", {}, { isActive: true });
    expect(client.capture.mock.calls.filter(([name]) => name === "app.module_opened")).toHaveLength(61);
  });

  it("the outgoing filter drops everything while excluded and scrubs otherwise", async () => {
    expect(filterOutgoingEvent({ event: "x", properties: { artist: "a", ok: 1 } })).toEqual({ event: "x", properties: { ok: 1 } });
    setAnalyticsExcluded(true);
    expect(filterOutgoingEvent({ event: "x", properties: {} })).toBeNull();
  });

  it("stops a running client from capturing as soon as the installation is excluded", async () => {
    await ensurePosthogInitialized(config);
    setPosthogCapturingEnabled(true);
    expect(client.opt_in_capturing).toHaveBeenCalledTimes(1);
    setAnalyticsExcluded(true);
    expect(client.opt_out_capturing).toHaveBeenCalledTimes(1);
    expect(client.stopSessionRecording).toHaveBeenCalled();
  });
});

describe("error reports", () => {
  it("reports scrubbed errors once per second per source and message", async () => {
    const sent = reportAnalyticsExceptionOnce(new Error("failed /home/bob/a.wav"), { source: "window_onerror" }, { isActive: true }, 1000);
    const again = reportAnalyticsExceptionOnce(new Error("failed /home/bob/a.wav"), { source: "unhandled_rejection" }, { isActive: true }, 1500);
    const later = reportAnalyticsExceptionOnce(new Error("failed /home/bob/a.wav"), { source: "window_onerror" }, { isActive: true }, 2000);
    await flush();
    expect([sent, again, later]).toEqual([true, false, true]);
    expect(client.captureException).toHaveBeenCalledTimes(2);
    const [error, properties] = client.captureException.mock.calls[0]!;
    expect((error as Error).message).toBe("failed <path>");
    expect(properties).toMatchObject({ source: "window_onerror", schema_version: 1 });
  });

  it("global reporting ignores resize-observer noise and reports rejections with a text reason", async () => {
    const uninstall = installGlobalErrorReporting();
    window.dispatchEvent(new ErrorEvent("error", { message: "ResizeObserver loop completed with undelivered notifications." }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = "lost";
    window.dispatchEvent(rejection);
    uninstall();
    window.dispatchEvent(new ErrorEvent("error", { message: "after" }));
    await flush();
    expect(client.captureException).toHaveBeenCalledTimes(1);
    expect((client.captureException.mock.calls[0]![0] as Error).message).toBe("lost");
    expect(client.captureException.mock.calls[0]![1]).toMatchObject({ source: "unhandled_rejection", route_path: expect.any(String) });
  });

  it("global reporting describes a rejection with a plain object by its fields", async () => {
    const uninstall = installGlobalErrorReporting();
    const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = { code: "busy", retry: false };
    window.dispatchEvent(rejection);
    uninstall();
    await flush();
    expect((client.captureException.mock.calls[0]![0] as Error).message).toBe('{"code":"busy","retry":false}');
  });
});

describe("session recording", () => {
  it("reports started once the recorder runs, and unavailable after 20 checks", async () => {
    vi.useFakeTimers();
    await ensurePosthogInitialized(config);
    client.sessionRecordingStarted.mockReturnValueOnce(false).mockReturnValueOnce(true);
    setPosthogSessionRecordingEnabled(true);
    expect(getReplayStatusState().replayStatus).toBe("starting");
    await vi.advanceTimersByTimeAsync(1000);
    expect(getReplayStatusState().replayStatus).toBe("started");
    client.sessionRecordingStarted.mockReturnValue(false);
    setPosthogSessionRecordingEnabled(true);
    await vi.advanceTimersByTimeAsync(500 * 19);
    expect(getReplayStatusState().replayStatus).toBe("starting");
    await vi.advanceTimersByTimeAsync(500);
    expect(getReplayStatusState().replayStatus).toBe("unavailable");
    expect(client.capture.mock.calls.map(([name, props]) => [name, (props as { status: string }).status])).toEqual([
      ["analytics.replay_status", "started"],
      ["analytics.replay_status", "unavailable"],
    ]);
    setPosthogSessionRecordingEnabled(false);
    expect(getReplayStatusState().replayStatus).toBe("disabled");
  });

  it("counts failed requests by class", () => {
    recordRequestFailure(503, undefined);
    recordRequestFailure(0, new Error("offline"));
    expect(getReplayStatusState()).toMatchObject({ requestFailureCount: 2, lastRequestErrorClass: "network" });
  });
});

describe("consent and the Usage Analytics card", () => {
  const t = (key: string, params?: Record<string, string | number>) => (params ? `${key} ${JSON.stringify(params)}` : key);

  it("resolveConsent turns both off, or on with replay only when asked", () => {
    resolveConsent(false, true);
    expect(readAnalyticsSettings()).toMatchObject({ enabled: false, replayConsent: false, consentResolved: true, isActive: false });
    resolveConsent(true, true);
    expect(readAnalyticsSettings()).toMatchObject({ enabled: true, replayConsent: true, replayActive: true });
  });

  it("sends one last consent event before turning analytics off, and is hidden without a configuration", async () => {
    render(<AnalyticsCard t={t} />);
    expect(screen.getByText("settings.analyticsNoRequestFailures")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("switch", { name: "settings.enableAnalytics" }));
    await act(flush);
    expect(client.capture).toHaveBeenCalledWith("analytics.consent_changed", expect.objectContaining({ enabled: false, source: "settings_screen" }));
    expect(settingsStore().get(SHELL_NAMESPACE, "analytics-enabled", true)).toBe(false);
    act(() => setAnalyticsConfigForTests(null));
    act(() => settingsStore().set(SHELL_NAMESPACE, "theme", "light"));
    expect(screen.queryByRole("switch")).toBeNull();
  });
});
