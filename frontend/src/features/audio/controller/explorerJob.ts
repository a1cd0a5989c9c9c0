import { EXPLORER_CONVERT_SESSION_KEY, type ExplorerConvertSession } from "../../explorer-convert";
import { parkDraft, restoreParkedDraft as restoreDraft, scanJobFolders, WizardFlow, type DraftRules } from "../../convert-wizard";
import type { FlowStore } from "../../jobs";
import type { AudioReply } from "../../sidecar";
import {
  EXPLORER_OTHER_EXTENSIONS,
  EXPLORER_SEARCH_FAMILIES,
  explorerOutputFormat,
  explorerScanRequest,
  fileSourceEntry,
  isAudioParkedDraft,
  uniqueFiles,
  type AudioParkedDraft,
  type ExplorerRunOverride,
} from "../model/explorerJob";
import type { AudioConvertClient } from "./types";
import { AUDIO_FLOW_DEFAULTS } from "./flowKeys";

/** One file-manager job as the dispatcher hands it to the audio wizard. */
export interface AudioExplorerJob {
  output: { id: string };
  outputPath: string;
  preserveStructure: boolean;
  files: readonly string[];
  folders: readonly string[];
}

/** The request the job belongs to. */
export interface AudioExplorerRequest {
  requestId: string;
  output: { label: string };
}

export interface ExplorerJobHost {
  store: FlowStore;
  /** The audio host itself: a job names its output, so the compress screen's rewriting must not apply. */
  client: AudioConvertClient | null;
  runOneClick: (override: ExplorerRunOverride) => Promise<void>;
}

const AUDIO_DRAFT: DraftRules<AudioParkedDraft> = {
  keys: ["sourceEntries", "outputPath", "outputFormats", "sourcePickerNote", "outputPickerNote", "preserveStructure"],
  isDraft: isAudioParkedDraft,
  capture: (flow) => ({
    sourceEntries: flow.list("sourceEntries"),
    outputPath: flow.get("outputPath") as string,
    outputFormats: flow.get("outputFormats") as string[],
    sourcePickerNote: flow.get("sourcePickerNote") as string,
    outputPickerNote: flow.get("outputPickerNote") as string,
    preserveStructure: flow.get("preserveStructure") !== false,
  }),
};

function audioFlow(store: FlowStore): WizardFlow<keyof typeof AUDIO_FLOW_DEFAULTS> {
  return new WizardFlow(store, AUDIO_FLOW_DEFAULTS);
}

/** Runs one file-manager job in one click with the job's own output, folder and inputs. */
export async function runExplorerJob(host: ExplorerJobHost, job: AudioExplorerJob, request: AudioExplorerRequest): Promise<void> {
  const outputFormat = explorerOutputFormat(job.output?.id);
  const label = request.output.label;
  const { store, client } = host;
  parkDraft(audioFlow(store), AUDIO_DRAFT, label);
  store.setMany({
    outputFormats: [outputFormat],
    outputPath: job.outputPath,
    preserveStructure: job.preserveStructure,
    loudnessNormalize: "off",
    trimSilence: "off",
    preparedBatchConflictResolution: "rename-pending",
    otherInputExtensions: [...EXPLORER_OTHER_EXTENSIONS],
    searchFormats: [...EXPLORER_SEARCH_FAMILIES],
  });
  const scan = client
    ? async (folder: string) => {
        const answer = await client.scanFiles<Partial<AudioReply<"scan_files">>>(explorerScanRequest(folder));
        return Array.isArray(answer?.files) ? answer.files.filter((file): file is string => typeof file === "string") : [];
      }
    : undefined;
  const { found, unscanned } = await scanJobFolders(job.folders, scan, "explorer-audio-scan");
  const files = uniqueFiles([...job.files, ...found]);
  const session: ExplorerConvertSession = { requestId: request.requestId, label };
  store.setMany({
    sourceEntries: files.map(fileSourceEntry),
    sourcePickerNote: `Convert to ${label} from the file manager.`,
    outputPickerNote: `Output folder: ${job.outputPath}`,
    [EXPLORER_CONVERT_SESSION_KEY]: session,
  });
  await host.runOneClick({
    outputFormat,
    files,
    folders: unscanned,
    outputPath: job.outputPath,
    preserveStructure: job.preserveStructure,
    sourceRoots: [...job.folders],
  });
}

/** Gives the parked setup back once and forgets it; false when nothing was parked. */
export function restoreParkedDraft(store: FlowStore): boolean {
  return restoreDraft(audioFlow(store), AUDIO_DRAFT);
}
