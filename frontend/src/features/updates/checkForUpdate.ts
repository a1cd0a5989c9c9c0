import { isDesktopApp } from "../../platform/bridge";
import { check, type Update } from "../../platform/updater";
import { ANALYTICS_EVENTS, captureAnalyticsEvent, readAnalyticsSettings } from "../analytics";
import { failureMessage, isChannelUnpublished, updateErrorClass } from "./failure";

export interface AvailableUpdate {
  /** Trimmed; "unknown" when the feed gave none. */
  version: string;
  /** Trimmed release notes, or undefined when there are none. */
  notes?: string;
  releaseDateMs: number | null;
  /** Downloads the update, checks its signature and installs it. */
  install(): Promise<void>;
}

export type UpdateCheckResult =
  | { status: "unavailable" }
  | { status: "up_to_date" }
  | { status: "channel_unpublished" }
  | { status: "error"; message: string }
  | { status: "available"; update: AvailableUpdate };

export interface UpdateCheckDeps {
  isDesktopApp: () => boolean;
  check: () => Promise<Update | null>;
  reportFailure: (errorClass: string) => void;
}

const defaultDeps: UpdateCheckDeps = {
  isDesktopApp,
  check,
  reportFailure: (errorClass) =>
    void captureAnalyticsEvent(ANALYTICS_EVENTS.updaterCheckFailed, { error_class: errorClass }, { isActive: readAnalyticsSettings().isActive }),
};

function parsedDate(text: string | null): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
}

function describeUpdate(update: Update): AvailableUpdate {
  const notes = typeof update.body === "string" ? update.body.trim() : "";
  return {
    version: (typeof update.version === "string" ? update.version.trim() : "") || "unknown",
    ...(notes ? { notes } : {}),
    releaseDateMs: parsedDate(update.date),
    install: () => update.downloadAndInstall(),
  };
}

/** Asks the update feed for a newer release; never rejects. */
export async function checkForUpdate(deps: UpdateCheckDeps = defaultDeps): Promise<UpdateCheckResult> {
  if (!deps.isDesktopApp()) return { status: "unavailable" };
  try {
    const update = await deps.check();
    return update ? { status: "available", update: describeUpdate(update) } : { status: "up_to_date" };
  } catch (error) {
    if (isChannelUnpublished(error)) return { status: "channel_unpublished" };
    const message = failureMessage(error);
    deps.reportFailure(updateErrorClass(message));
    return { status: "error", message };
  }
}
