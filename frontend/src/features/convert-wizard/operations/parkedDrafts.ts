import { pushShellNotice } from "../../../lib/notices";
import { logTaggedError } from "../../sidecar";
import { PARKED_WIZARD_DRAFT_KEY, parkedDraftNotice } from "../../explorer-convert";
import type { WizardFlow } from "./wizardFlow";

// A file-manager job runs in the wizard the person may be setting up. Their
// unfinished setup is put aside while the job runs and comes back once,
// with Start over.

export interface DraftRules<D extends object> {
  /** The flow keys a draft keeps, which are also the draft's fields. */
  keys: readonly (keyof D & string)[];
  isDraft(value: unknown): value is D;
  /** The draft of the setup on screen. */
  capture(flow: WizardFlow<string>): D;
}

/**
 * Puts the unfinished setup aside. A draft that is already parked stays:
 * the sources on screen then belong to an earlier file-manager job (one
 * whose plan failed before it reached the results), and parking them would
 * lose the setup the person is waiting to get back.
 */
export function parkDraft<D extends object>(flow: WizardFlow<string>, rules: DraftRules<D>, outputLabel: string): void {
  const step = flow.text("step");
  if (flow.list("sourceEntries").length === 0 || step === "progress" || step === "results") return;
  if (rules.isDraft(flow.store.get<unknown>(PARKED_WIZARD_DRAFT_KEY, null))) return;
  flow.store.set(PARKED_WIZARD_DRAFT_KEY, rules.capture(flow));
  pushShellNotice({ level: "warning", source: "Convert", message: parkedDraftNotice(outputLabel) });
}

/** Gives the parked setup back once and forgets it; false when nothing was parked. */
export function restoreParkedDraft<D extends object>(flow: WizardFlow<string>, rules: DraftRules<D>): boolean {
  const draft = flow.store.get<unknown>(PARKED_WIZARD_DRAFT_KEY, null);
  if (!rules.isDraft(draft)) return false;
  const values = draft as Record<string, unknown>;
  flow.set({ ...Object.fromEntries(rules.keys.map((key) => [key, values[key]])), [PARKED_WIZARD_DRAFT_KEY]: null });
  return true;
}

/**
 * Lists the files of a job's folders before it plans. A folder the module
 * cannot list now is handed to the plan as a folder, which lists it itself.
 */
export async function scanJobFolders(
  folders: readonly string[],
  scan: ((folder: string) => Promise<string[]>) | undefined,
  logTag: string,
): Promise<{ found: string[]; unscanned: string[] }> {
  const found: string[] = [];
  const unscanned: string[] = [];
  for (const folder of folders) {
    if (!scan) {
      unscanned.push(folder);
      continue;
    }
    try {
      found.push(...(await scan(folder)).filter((file) => file !== ""));
    } catch (error) {
      logTaggedError(logTag, error);
      unscanned.push(folder);
    }
  }
  return { found, unscanned };
}
