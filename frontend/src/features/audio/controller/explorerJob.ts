import { pushShellNotice } from "../../../lib/notices";
import { EXPLORER_CONVERT_SESSION_KEY, PARKED_WIZARD_DRAFT_KEY, parkedDraftNotice, type ExplorerConvertSession } from "../../explorer-convert";
import type { FlowStore } from "../../jobs";
import { logTaggedError, type AudioReply } from "../../sidecar";
import type { SourceEntry } from "../../../lib/paths";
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
import type { AudioConvertClient } from "./AudioConvertController";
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

function flowValue<T>(store: FlowStore, key: keyof typeof AUDIO_FLOW_DEFAULTS): T {
  return store.get<T>(key, AUDIO_FLOW_DEFAULTS[key] as T);
}

/**
 * Puts the user's unfinished setup aside. A draft that is already parked
 * stays: the sources on screen then belong to an earlier file-manager job
 * (one whose plan failed before it reached the results), and parking them
 * would lose the setup the user is waiting to get back.
 */
function parkDraft(store: FlowStore, outputLabel: string): void {
  const sources = flowValue<SourceEntry[]>(store, "sourceEntries");
  const step = flowValue<string>(store, "step");
  if (!Array.isArray(sources) || sources.length === 0 || step === "progress" || step === "results") return;
  if (isAudioParkedDraft(store.get<unknown>(PARKED_WIZARD_DRAFT_KEY, null))) return;
  const draft: AudioParkedDraft = {
    sourceEntries: sources,
    outputPath: flowValue<string>(store, "outputPath"),
    outputFormats: flowValue<string[]>(store, "outputFormats"),
    sourcePickerNote: flowValue<string>(store, "sourcePickerNote"),
    outputPickerNote: flowValue<string>(store, "outputPickerNote"),
    preserveStructure: flowValue<boolean>(store, "preserveStructure") !== false,
  };
  store.set(PARKED_WIZARD_DRAFT_KEY, draft);
  pushShellNotice({ level: "warning", source: "Convert", message: parkedDraftNotice(outputLabel) });
}

/** Runs one file-manager job in one click with the job's own output, folder and inputs. */
export async function runExplorerJob(host: ExplorerJobHost, job: AudioExplorerJob, request: AudioExplorerRequest): Promise<void> {
  const outputFormat = explorerOutputFormat(job.output?.id);
  const label = request.output.label;
  const { store, client } = host;
  parkDraft(store, label);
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
  const found: string[] = [];
  const unscanned: string[] = [];
  for (const folder of job.folders) {
    if (!client) {
      unscanned.push(folder);
      continue;
    }
    try {
      const answer = await client.scanFiles<Partial<AudioReply<"scan_files">>>(explorerScanRequest(folder));
      if (Array.isArray(answer?.files)) found.push(...answer.files.filter((file): file is string => typeof file === "string" && file !== ""));
    } catch (error) {
      // The module process scans the folder itself when it plans the batch.
      logTaggedError("explorer-audio-scan", error);
      unscanned.push(folder);
    }
  }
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
  const draft = store.get<unknown>(PARKED_WIZARD_DRAFT_KEY, null);
  if (!isAudioParkedDraft(draft)) return false;
  store.setMany({
    sourceEntries: draft.sourceEntries,
    outputPath: draft.outputPath,
    outputFormats: draft.outputFormats,
    sourcePickerNote: draft.sourcePickerNote,
    outputPickerNote: draft.outputPickerNote,
    preserveStructure: draft.preserveStructure,
    [PARKED_WIZARD_DRAFT_KEY]: null,
  });
  return true;
}
