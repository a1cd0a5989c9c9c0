// The shapes a file-manager convert request takes once it is planned, as the
// module wizards receive them through their bindings.

export type ExplorerConvertModule = "audio" | "pictures" | "video";

/** One shipped output of the file-manager menu. */
export interface ExplorerOutputEntry {
  id: string;
  label: string;
  kind: string;
  module: ExplorerConvertModule;
}

/** The files and folders of one source folder, converted into one output folder. */
export interface ExplorerConvertJob {
  requestId: string;
  module: ExplorerConvertModule;
  output: ExplorerOutputEntry;
  files: string[];
  folders: string[];
  outputPath: string;
  skippedUnsupportedCount: number;
  preserveStructure: boolean;
}

export interface ExplorerConvertPlan {
  requestId: string;
  module: ExplorerConvertModule;
  output: ExplorerOutputEntry;
  jobs: ExplorerConvertJob[];
  skippedUnsupportedCount: number;
  matchingCount: number;
  noWorkMessage: string | null;
}

/** How a module wizard accepts file-manager jobs while it is mounted. */
export interface ExplorerConvertBinding {
  module: ExplorerConvertModule;
  isBusy: () => boolean;
  start: (job: ExplorerConvertJob, plan: ExplorerConvertPlan) => Promise<void>;
}

/** The file-manager request whose job the wizard is running. */
export interface ExplorerConvertSession {
  requestId: string;
  label: string;
}

/** Flow keys of a convert wizard: the unfinished setup put aside while a job runs in its place (its shape is the wizard's own), and the running job's request. */
export const PARKED_WIZARD_DRAFT_KEY = "parkedWizardDraft";
export const EXPLORER_CONVERT_SESSION_KEY = "explorerConvertSession";

/** The notice a wizard shows when a file-manager job puts its unfinished setup aside. */
export function parkedDraftNotice(outputLabel: string): string {
  return `Convert to ${outputLabel} started from the file manager. Your unfinished Convert setup was saved. Click Start over after this job to get it back.`;
}
