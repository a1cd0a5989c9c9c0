import { readShellSetting, writeShellSetting } from "../../lib/shellSettings";
import { useSettingsVersion } from "../../lib/useSettingsVersion";

export interface TermsAccepted {
  accepted: boolean;
  accept: () => void;
}

// A store that cannot be written keeps the value in memory, so an accepted
// welcome stays accepted until the window closes and returns at the next start.
function accept(): void {
  writeShellSetting("terms-accepted.v1", true);
}

export function useTermsAccepted(): TermsAccepted {
  useSettingsVersion();
  return { accepted: readShellSetting("terms-accepted.v1"), accept };
}
