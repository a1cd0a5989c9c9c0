import { afterEach, describe, expect, it, vi } from "vitest";
import { setAnalyticsConfigForTests, setAnalyticsExcluded, shellAnalyticsIdentity } from "../analytics";
import { settingsStore, SHELL_NAMESPACE } from "../../platform/settingsStore";
import { sidecarAnalyticsEnv, sidecarThreadPoolSize } from "./environment";
import { startAnalyticsPolicyWriter } from "./policyWriter";

const config = { apiKey: "phc_test", apiHost: "https://eu.i.posthog.com" };

afterEach(() => {
  setAnalyticsConfigForTests(undefined);
  setAnalyticsExcluded(false);
  shellAnalyticsIdentity.setDistinctId(null);
});

describe("sidecarThreadPoolSize", () => {
  it.each([
    [96, "192"],
    [600, "1024"],
    [4, "128"],
    [64, "128"],
    [undefined, "128"],
    [0, "128"],
  ])("with %j processors is %s", (cores, size) => {
    expect(sidecarThreadPoolSize(cores)).toBe(size);
  });
});

describe("sidecarAnalyticsEnv", () => {
  it("is empty without a configuration and marks exclusion", () => {
    expect(sidecarAnalyticsEnv()).toEqual({});
    setAnalyticsExcluded(true);
    expect(sidecarAnalyticsEnv()).toEqual({ NORVO_ANALYTICS_EXCLUDED: "1" });
  });

  it("carries the credentials and known ids only while the user's setting is on", () => {
    setAnalyticsConfigForTests(config);
    shellAnalyticsIdentity.setDistinctId("distinct-1");
    expect(sidecarAnalyticsEnv()).toEqual({
      NORVO_POSTHOG_KEY: "phc_test",
      NORVO_POSTHOG_HOST: "https://eu.i.posthog.com",
      NORVO_POSTHOG_APP_SESSION_ID: shellAnalyticsIdentity.getAppSessionId(),
      NORVO_POSTHOG_DISTINCT_ID: "distinct-1",
    });
    settingsStore().set(SHELL_NAMESPACE, "analytics-enabled", false);
    expect(sidecarAnalyticsEnv()).toEqual({});
  });
});

describe("startAnalyticsPolicyWriter", () => {
  function child(failWrites = false) {
    const written: unknown[] = [];
    const kill = vi.fn(async () => {});
    return {
      written,
      kill,
      write: vi.fn(async (line: string | Uint8Array) => {
        if (failWrites) throw new Error("gone");
        written.push(JSON.parse(String(line)));
      }),
    };
  }
  const flush = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };

  it("writes at start and on each change of the pair, in order, and stops writing when stopped", async () => {
    setAnalyticsConfigForTests(config);
    const target = child();
    const stop = startAnalyticsPolicyWriter(target);
    settingsStore().set(SHELL_NAMESPACE, "theme", "light");
    setAnalyticsExcluded(true);
    await flush();
    stop();
    setAnalyticsExcluded(false);
    await flush();
    expect(target.written).toEqual([
      {
        type: "analytics-policy",
        excluded: false,
        enabled: true,
        credentials: expect.objectContaining({ NORVO_POSTHOG_KEY: "phc_test" }),
      },
      { type: "analytics-policy", excluded: true, enabled: true, credentials: { NORVO_ANALYTICS_EXCLUDED: "1", NORVO_POSTHOG_KEY: "phc_test", NORVO_POSTHOG_HOST: "https://eu.i.posthog.com", NORVO_POSTHOG_APP_SESSION_ID: expect.any(String) } },
    ]);
  });

  it("with a matching initial pair writes only on a later change", async () => {
    const target = child();
    const stop = startAnalyticsPolicyWriter(target, { excluded: false, enabled: false });
    await flush();
    expect(target.written).toEqual([]);
    setAnalyticsExcluded(true);
    await flush();
    expect(target.written).toEqual([{ type: "analytics-policy", excluded: true, enabled: false }]);
    stop();
  });

  it("kills the process when a line that turns analytics off cannot be written, not when one turns it on", async () => {
    setAnalyticsConfigForTests(config);
    const turningOn = child(true);
    const stopOn = startAnalyticsPolicyWriter(turningOn, { excluded: false, enabled: false });
    await flush();
    expect(turningOn.kill).not.toHaveBeenCalled();
    stopOn();

    const turningOff = child(true);
    const stopOff = startAnalyticsPolicyWriter(turningOff, { excluded: false, enabled: true });
    settingsStore().set(SHELL_NAMESPACE, "analytics-enabled", false);
    await flush();
    expect(turningOff.kill).toHaveBeenCalledTimes(1);
    stopOff();
  });
});
