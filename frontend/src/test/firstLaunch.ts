import { settingsStore, SHELL_NAMESPACE } from "../platform/settingsStore";

/** Stores both first-launch answers, as on any installation past its first start. */
export function answerFirstLaunch(): void {
  settingsStore().set(SHELL_NAMESPACE, "terms-accepted.v1", true);
  settingsStore().set(SHELL_NAMESPACE, "analytics-consent-resolved", true);
}
