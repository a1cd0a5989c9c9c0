import { useId } from "react";
import { captureAnalyticsEvent } from "./capture";
import { ANALYTICS_EVENTS } from "./events";
import { useReplayStatus } from "./replayStatus";
import { useAnalyticsSettings } from "./settings";

export type TranslateText = (key: string, params?: Record<string, string | number>) => string;

const REPLAY_STATUS_KEYS = {
  disabled: "settings.replayStatusDisabled",
  starting: "settings.replayStatusStarting",
  started: "settings.replayStatusStarted",
  unavailable: "settings.replayStatusUnavailable",
} as const;

interface SwitchRowProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

function SwitchRow({ label, checked, disabled, onChange }: SwitchRowProps) {
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <label htmlFor={id} className="text-sm">
        {label}
      </label>
      <input
        id={id}
        type="checkbox"
        role="switch"
        className="h-4 w-4"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
    </div>
  );
}

/** The "Usage Analytics" card of the General settings tab; nothing when analytics is unavailable. */
export function AnalyticsCard({ t }: { t: TranslateText }) {
  const settings = useAnalyticsSettings();
  const replay = useReplayStatus();
  if (!settings.isAvailable) return null;

  const setEnabled = (on: boolean): void => {
    // The last event goes out while analytics is still active.
    if (!on && settings.isActive) {
      void captureAnalyticsEvent(
        ANALYTICS_EVENTS.analyticsToggled,
        { enabled: false, source: "settings_screen" },
        { isActive: true },
      );
    }
    settings.setEnabled(on);
  };

  const statusKey = REPLAY_STATUS_KEYS[replay.replayStatus] ?? REPLAY_STATUS_KEYS.unavailable;
  return (
    <section className="flex flex-col gap-3 rounded-lg border border-neutral-800 p-4" aria-label={t("settings.analytics")}>
      <header>
        <h3 className="text-base font-semibold">{t("settings.analytics")}</h3>
        <p className="text-sm text-neutral-400">{t("settings.analyticsDescription")}</p>
      </header>
      <SwitchRow label={t("settings.enableAnalytics")} checked={settings.enabled} onChange={setEnabled} />
      <p className="text-sm text-neutral-400">{t("settings.sessionReplayDescription")}</p>
      <SwitchRow
        label={t("settings.enableSessionReplay")}
        checked={settings.replayConsent}
        disabled={!settings.enabled}
        onChange={settings.setReplayEnabled}
      />
      <p className="text-xs text-neutral-400">{t(statusKey)}</p>
      <p className="text-xs text-neutral-400">
        {replay.requestFailureCount === 0
          ? t("settings.analyticsNoRequestFailures")
          : t("settings.analyticsRequestFailures", {
              count: replay.requestFailureCount,
              errorClass: replay.lastRequestErrorClass ?? "unknown",
            })}
      </p>
    </section>
  );
}
