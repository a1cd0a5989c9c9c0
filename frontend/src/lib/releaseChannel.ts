import { buildProfile } from "../platform/buildInfo";

export type Channel = "stable" | "staging" | "dev";

export interface ReleaseRecord {
  channel: Channel;
  appDataNamespace: string;
}

export const STABLE_RELEASE: ReleaseRecord = Object.freeze({ channel: "stable", appDataNamespace: "Norvo-Suite" });

const NAMESPACE = /^Norvo-Suite(-[A-Za-z]+)?$/;

/**
 * Checks a release record the way the host checks its own: both fields must
 * be valid together, otherwise the whole record falls back to the stable one,
 * so the page never writes under a namespace the host would not use.
 */
export function validateReleaseRecord(candidate: { channel?: unknown; appDataNamespace?: unknown }): ReleaseRecord {
  const { channel, appDataNamespace } = candidate;
  const channelOk = channel === "stable" || channel === "staging" || channel === "dev";
  const namespaceOk = typeof appDataNamespace === "string" && NAMESPACE.test(appDataNamespace);
  return channelOk && namespaceOk ? { channel, appDataNamespace } : STABLE_RELEASE;
}

export const releaseChannel: ReleaseRecord = validateReleaseRecord(buildProfile);
