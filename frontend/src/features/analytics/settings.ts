import { useSyncExternalStore } from "react";
import { readShellSetting } from "../../lib/shellSettings";
import { settingsStore, SHELL_NAMESPACE } from "../../platform/settingsStore";
import { analyticsConfig, subscribeAnalyticsConfig } from "./config";
import { isAnalyticsExcluded, subscribeAnalyticsExcluded } from "./exclusion";

export interface AnalyticsSettingsState {
  isAvailable: boolean;
  enabled: boolean;
  consentResolved: boolean;
  isActive: boolean;
  replayConsent: boolean;
  replayActive: boolean;
}

const UNAVAILABLE: AnalyticsSettingsState = Object.freeze({
  isAvailable: false,
  enabled: false,
  consentResolved: true,
  isActive: false,
  replayConsent: false,
  replayActive: false,
});

export function readAnalyticsSettings(): AnalyticsSettingsState {
  if (!analyticsConfig()) return UNAVAILABLE;
  const enabled = readShellSetting("analytics-enabled");
  const replayConsent = readShellSetting("analytics-replay-enabled");
  const isActive = enabled && !isAnalyticsExcluded();
  return {
    isAvailable: true,
    enabled,
    consentResolved: readShellSetting("analytics-consent-resolved"),
    isActive,
    replayConsent,
    replayActive: isActive && replayConsent,
  };
}

function writeSwitch(key: "analytics-enabled" | "analytics-replay-enabled" | "analytics-consent-resolved", on: boolean): void {
  settingsStore().set(SHELL_NAMESPACE, key, on);
}

export function setAnalyticsEnabled(on: boolean): void {
  writeSwitch("analytics-enabled", on);
}

export function setAnalyticsReplayEnabled(on: boolean): void {
  writeSwitch("analytics-replay-enabled", on);
}

/** The first-launch answer: analytics on or off, and session recording only together with it. */
export function resolveConsent(enabled: boolean, replay = false): void {
  writeSwitch("analytics-enabled", enabled);
  writeSwitch("analytics-replay-enabled", enabled && replay);
  writeSwitch("analytics-consent-resolved", true);
}

function subscribe(listener: () => void): () => void {
  const stopSettings = settingsStore().subscribe(listener);
  const stopExclusion = subscribeAnalyticsExcluded(listener);
  const stopConfig = subscribeAnalyticsConfig(listener);
  return () => {
    stopSettings();
    stopExclusion();
    stopConfig();
  };
}

let cachedKey = "";
let cached: AnalyticsSettingsState = UNAVAILABLE;

// useSyncExternalStore needs the same object while nothing changed.
function snapshot(): AnalyticsSettingsState {
  const next = readAnalyticsSettings();
  const key = JSON.stringify(next);
  if (key !== cachedKey) {
    cachedKey = key;
    cached = next;
  }
  return cached;
}

export interface AnalyticsSettingsHook extends AnalyticsSettingsState {
  setEnabled: (on: boolean) => void;
  setReplayEnabled: (on: boolean) => void;
  resolveConsent: (enabled: boolean, replay?: boolean) => void;
}

export function useAnalyticsSettings(): AnalyticsSettingsHook {
  const state = useSyncExternalStore(subscribe, snapshot, snapshot);
  return {
    ...state,
    setEnabled: setAnalyticsEnabled,
    setReplayEnabled: setAnalyticsReplayEnabled,
    resolveConsent,
  };
}
