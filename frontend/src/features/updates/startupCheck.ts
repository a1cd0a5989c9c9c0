import { pushShellNotice } from "../../lib/notices";
import { sessionStore, type KeyValueStorage } from "../../platform/storage";
import { checkForUpdate, type UpdateCheckResult } from "./checkForUpdate";

export const STARTUP_CHECK_SESSION_KEY = "norvo-suite::startup-update-check-done";

export interface StartupCheckDeps {
  check: () => Promise<UpdateCheckResult>;
  storage: () => KeyValueStorage;
  notify: (message: string) => void;
}

const defaultDeps: StartupCheckDeps = {
  check: () => checkForUpdate(),
  storage: sessionStore,
  notify: (message) => void pushShellNotice({ level: "warning", source: "Updates", message }),
};

let running: Promise<void> | null = null;

function alreadyDone(storage: KeyValueStorage): boolean {
  try {
    return storage.getItem(STARTUP_CHECK_SESSION_KEY) === "1";
  } catch {
    return false;
  }
}

async function runOnce(deps: StartupCheckDeps): Promise<void> {
  const result = await deps.check();
  // A failed or impossible check may be tried again at the next start-up
  // of the page in this session; any real answer ends it for the session.
  if (result.status !== "error" && result.status !== "unavailable") {
    try {
      deps.storage().setItem(STARTUP_CHECK_SESSION_KEY, "1");
    } catch {
      // Without session storage the check simply runs again after a reload.
    }
  }
  if (result.status === "available") deps.notify(`Version ${result.update.version} is available. Open Settings to install.`);
}

/**
 * The quiet check at start-up: at most once per session, a check already
 * under way is shared, and only an available update says anything.
 */
export function runStartupUpdateCheck(overrides: Partial<StartupCheckDeps> = {}): Promise<void> {
  const deps = { ...defaultDeps, ...overrides };
  if (running) return running;
  if (alreadyDone(deps.storage())) return Promise.resolve();
  running = runOnce(deps)
    .catch((error: unknown) => console.error("[shell] start-up update check failed", error))
    .finally(() => {
      running = null;
    });
  return running;
}
