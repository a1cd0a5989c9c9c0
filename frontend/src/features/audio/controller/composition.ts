import type { EncodingByFormat } from "../../../lib/audioEncoding";
import type { SourceEntry } from "../../../lib/paths";
import {
  ConflictReviewOperation,
  FolderScanner,
  newAttemptId,
  PlanReviewOperation,
  ResultsOperation,
  RunOperation,
  SourceListOperation,
  WizardOperationHost,
  yieldToIdle as defaultYield,
  type FolderScanPort,
  type FolderScans,
  type LocalStateStore,
  type ReviewRow,
  type WizardFlow,
} from "../../convert-wizard";
import { DESKTOP_APP_REQUIRED_MESSAGE, isAudioHostShutdown, moduleLockQueue, userErrorMessage, type AudioReply } from "../../sidecar";
import { applyRememberedOverrides } from "../model/encodingOverrides";
import { planNeedsAttention, type Finding } from "../model/findings";
import { isMidiPath, pickerExtensions, scanPayload } from "../model/inputFormats";
import { APP_CLOSED } from "../model/jobHistory";
import type { MidiSettings } from "../model/midi";
import { buildPrepareRequest, buildRunPayload, supportedFileCount, type RunContextInput, type SourceState } from "../model/requests";
import type { AudioResultRow } from "../model/resultWording";
import type { AudioFlowKey } from "./flowKeys";
import { AudioSampleEncodings } from "./sampleEncodings";
import { LOCK_LABELS, type AudioConvertClient, type AudioLocalState, type AudioOperation, type ControllerDeps } from "./types";

// The wizard's shared operations, put together over the audio module: the
// audio rules each of them asks for (which files count, what a plan and a
// run request hold, the lock and the error tags) live here.

export interface AudioWizardParts {
  host: WizardOperationHost<AudioFlowKey, AudioLocalState, AudioConvertClient>;
  sources: SourceListOperation<AudioFlowKey>;
  scanner: FolderScanner;
  plans: PlanReviewOperation<AudioFlowKey, AudioConvertClient>;
  conflicts: ConflictReviewOperation<AudioFlowKey>;
  runs: RunOperation<AudioFlowKey, AudioConvertClient>;
  results: ResultsOperation<AudioFlowKey, AudioResultRow, AudioConvertClient>;
  samples: AudioSampleEncodings;
}

export interface AudioWizardContext {
  deps: ControllerDeps;
  flow: WizardFlow<AudioFlowKey>;
  localStore: LocalStateStore<AudioLocalState>;
  /** The client the screen's operation talks to (compress rewrites some requests). */
  client(): AudioConvertClient | null;
  operation(): AudioOperation;
  midiSettings(): MidiSettings | undefined;
}

export function audioSourceState(flow: WizardFlow<AudioFlowKey>, local: AudioLocalState): SourceState {
  return {
    sourceEntries: flow.list<SourceEntry>("sourceEntries"),
    folderScans: flow.record<FolderScans>("folderScans"),
    folderFiles: local.folderFiles,
    excludedSourceFilePaths: flow.list<string>("excludedSourceFilePaths"),
    searchFormats: flow.list<string>("searchFormats"),
    otherInputExtensions: flow.list<string>("otherInputExtensions"),
  };
}

/** The options every conversion of the batch (and every sample) is made with. */
export function audioRunContext(flow: WizardFlow<AudioFlowKey>, midi: MidiSettings | undefined): RunContextInput {
  return {
    outputChannelMode: flow.text("outputChannelMode") || "source",
    outputQuality: flow.number("outputQuality"),
    outputEncodingByFormat: flow.record<EncodingByFormat>("outputEncodingByFormat"),
    loudnessNormalize: flow.text("loudnessNormalize") || "off",
    loudnessTargetLufs: flow.number("loudnessTargetLufs"),
    trimSilence: flow.text("trimSilence") || "off",
    ...(midi ? { midiSettings: midi } : {}),
  };
}

function runPayload(ctx: AudioWizardContext, run: { rows: ReviewRow[]; total: number; attemptId: string; dryRun: boolean }): Record<string, unknown> {
  const { flow } = ctx;
  const local = ctx.localStore.current;
  const resolution = flow.get("preparedBatchConflictResolution");
  const pin = flow.get("prepareToolchainPin");
  return buildRunPayload({
    ...run,
    preparedPlanMode: local.preparedPlanMode,
    planId: local.planId,
    reviewIncomplete: local.reviewIncomplete,
    bulkDecision: typeof resolution === "string" ? resolution : null,
    outputPath: flow.text("outputPath").trim(),
    settings: ctx.deps.getSettings(),
    runContext: audioRunContext(flow, ctx.midiSettings()),
    preparedFindings: flow.list<unknown>("prepareFindings"),
    preparedToolchainPin: pin ?? undefined,
  });
}

function scanPort(ctx: AudioWizardContext, now: () => number): FolderScanPort {
  const { flow, localStore, deps } = ctx;
  const scanRequest = () => scanPayload(flow.list<string>("searchFormats"), flow.list<string>("otherInputExtensions"));
  return {
    folders: () => flow.list<SourceEntry>("sourceEntries").filter((entry) => entry.kind === "folder").map((entry) => entry.path),
    scans: () => flow.record<FolderScans>("folderScans"),
    setScans: (scans) => flow.set({ folderScans: scans }),
    files: () => localStore.current.folderFiles,
    setFiles: (files, started) =>
      localStore.patch(started === undefined ? { folderFiles: files, liveScan: undefined } : { folderFiles: files, scanStartedAt: started, liveScan: undefined }),
    scanKey: () => JSON.stringify([scanRequest(), deps.getSettings().skipJunkDirectories]),
    matchesNothing: () => flow.list("searchFormats").length === 0 && flow.list("otherInputExtensions").length === 0,
    folderLister: () => {
      const client = ctx.client();
      if (!client) return undefined;
      const payload = scanRequest();
      const skipJunk = deps.getSettings().skipJunkDirectories;
      return async (folder) => {
        const request: Record<string, unknown> = { inputPath: folder, ...payload };
        if (!skipJunk) request.skipJunkDirectories = false;
        const answer = await client.scanFiles<Partial<AudioReply<"scan_files">>>(request);
        const files = Array.isArray(answer?.files) ? answer.files.filter((file): file is string => typeof file === "string") : [];
        return { files, count: typeof answer?.count === "number" ? answer.count : files.length };
      };
    },
    errorMessage: (error) => userErrorMessage(error, "audio-scan"),
    unreachable: { state: "error", count: 0, message: DESKTOP_APP_REQUIRED_MESSAGE },
    now,
  };
}

export function composeAudioWizard(ctx: AudioWizardContext): AudioWizardParts {
  const { deps, flow } = ctx;
  const now = deps.now ?? Date.now;
  const host = new WizardOperationHost(
    flow,
    ctx.localStore,
    () => ctx.client(),
    {
      lockName: "audio",
      lockLabel: (action) => LOCK_LABELS[action],
      errorMessage: (error, what) => userErrorMessage(error, `audio-${what}`),
      isHostShutdown: isAudioHostShutdown,
    },
    {
      lockQueue: deps.lockQueue ?? moduleLockQueue,
      now,
      yieldToIdle: deps.yieldToIdle ?? defaultYield,
      makeAttemptId: deps.makeAttemptId ?? (() => newAttemptId(now())),
    },
  );
  const sources = new SourceListOperation(host, {
    accept: (entries) => {
      const midi = flow.list<string>("searchFormats").includes("midi");
      const kept = midi ? [...entries] : entries.filter((entry) => entry.kind !== "file" || !isMidiPath(entry.path));
      return { kept, refusal: "MIDI files are not included in Norvo mode. Switch to Advanced to convert them." };
    },
    fallbackOutputDir: () => deps.getSettings().defaultOutputDir,
    fileFilter: () => ({
      name: "Audio",
      extensions: pickerExtensions(flow.list<string>("searchFormats"), flow.list<string>("otherInputExtensions")).map((extension) => extension.slice(1)),
    }),
    memoryKeys: { sourceFiles: "audio.convert.source-files", sourceFolder: "audio.convert.source-folder", outputFolder: "audio.convert.output-folder" },
    rememberOutputFolder: (path) => deps.setSettings?.({ defaultOutputDir: path }),
    receivedNote: (count) => `${count} ${count === 1 ? "file" : "files"} loaded for convert.`,
    ...(deps.dialogs ? { dialogs: deps.dialogs } : {}),
  });
  const samples = new AudioSampleEncodings(host, () => audioRunContext(flow, ctx.midiSettings()));
  const plans = new PlanReviewOperation(host, {
    request: (oneClick) =>
      buildPrepareRequest(audioSourceState(flow, ctx.localStore.current), {
        outputPath: flow.text("outputPath").trim(),
        outputFormats: flow.list<string>("outputFormats"),
        preserveStructure: flow.get("preserveStructure") !== false,
        settings: deps.getSettings(),
        oneClick,
      }),
    sourceFileCount: () => supportedFileCount(audioSourceState(flow, ctx.localStore.current)),
    withRemembered: (rows) => applyRememberedOverrides(rows, samples.remembered()),
  });
  const runs = new RunOperation(host, plans, {
    payload: (run) => runPayload(ctx, run),
    retryPayload: ({ jobId, attemptId, scope }) => {
      const settings = deps.getSettings();
      return { jobId, attemptId, scope, convertWorkerCpuPercent: settings.convertWorkerCpuPercent, savePlayableValidationFailures: settings.savePlayableValidationFailures };
    },
    operation: () => ctx.operation(),
    cutShortReason: APP_CLOSED,
    unreachable: DESKTOP_APP_REQUIRED_MESSAGE,
    needsAttention: (plan) =>
      planNeedsAttention((Array.isArray(plan.findings) ? plan.findings : []) as Finding[], plan.diskSpaceWarning),
  });
  return {
    host,
    sources,
    scanner: new FolderScanner(scanPort(ctx, now)),
    plans,
    conflicts: new ConflictReviewOperation(host),
    runs,
    results: new ResultsOperation(host, DESKTOP_APP_REQUIRED_MESSAGE),
    samples,
  };
}
