import { comparablePath } from "../../../lib/paths";
import { AUDIO_INPUT_FAMILIES, extensionOf, pictureFormatOfExtension, VIDEO_WATCH_CONTAINERS } from "../model/formats";
import { markFailure, markInFlight, markSkipped, markSuccess } from "../model/ledger";
import type { WatchdogPersistence } from "../model/store";
import type { RunStatus, WatchCandidate, WatchLedger, WatchRecord } from "../model/types";
import type { AudioWatchClient, WatchModuleClients, WatchProgress } from "./clients";
import { gradeFor, gradeRows, type FileGrade, type ResultRowView } from "./grading";
import type { WatchSourceActions } from "./sourceActions";

// One watch run through its module: mark the files in flight, plan, convert,
// grade each file, update the ledger and apply the after-success action.

export interface RunOutcome {
  status: RunStatus;
  successCount: number;
  failCount: number;
  errorSummary?: string;
}

export interface FlowWriter {
  setMany(patch: Record<string, unknown>): void;
}

export interface RunContext {
  watch: WatchRecord;
  files: WatchCandidate[];
  attemptId: string;
  persistence: WatchdogPersistence;
  listCandidates: (watch: WatchRecord) => Promise<WatchCandidate[]>;
  sourceActions: WatchSourceActions;
  clients: WatchModuleClients;
  flow: FlowWriter;
  now: () => Date;
  isDeleted: () => boolean;
  isApiCancelled: () => boolean;
  noteProgress: (completed: number, total: number) => void;
}

export const WATCH_DELETED = "Watch was deleted.";
export const CANCELLED_BEFORE_START = "Cancelled before conversion started.";
const CONVERSION_CANCELLED = "Conversion cancelled.";
const RESULT_WINDOW = 500;

class RunFailure extends Error {}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return typeof error === "string" && error ? error : "Conversion failed.";
}

async function failAll(context: RunContext, ledger: WatchLedger, message: string): Promise<WatchLedger> {
  let next = ledger;
  const now = context.now();
  for (const file of context.files) next = markFailure(next, file, message, context.watch.failure.poisonAfter, now);
  await context.persistence.saveLedger(context.watch.id, next);
  return next;
}

function listenProgress(context: RunContext, subscribe: (listener: (event: WatchProgress) => void) => () => void, filterAttempt: boolean): () => void {
  try {
    return subscribe((event) => {
      if (filterAttempt && event.attemptId !== context.attemptId) return;
      context.noteProgress(count(event.completed), count(event.total));
    });
  } catch {
    return () => {};
  }
}

async function startFiles(context: RunContext): Promise<WatchLedger> {
  const ledger = markInFlight(await context.persistence.loadLedger(context.watch.id), context.files, context.now());
  await context.persistence.saveLedger(context.watch.id, ledger);
  context.flow.setMany({
    step: "progress",
    runAttemptId: context.attemptId,
    isPreparingBatch: true,
    isStartingRun: false,
    progressSnapshot: { completed: 0, total: context.files.length },
  });
  return ledger;
}

function conflictResolution(onConflict: unknown): string {
  if (onConflict === "rename") return "rename-pending";
  if (onConflict === "skip") return "skip-pending";
  return "overwrite-pending";
}

function audioRequest(watch: WatchRecord, files: readonly WatchCandidate[]) {
  const plan = watch.output.plan;
  const known = watch.input.includeFormats.filter((id) => (AUDIO_INPUT_FAMILIES as readonly string[]).includes(id));
  return {
    inputFiles: files.map((file) => file.path),
    outputPath: watch.output.folder,
    inputFormats: known.length > 0 ? known : [...AUDIO_INPUT_FAMILIES],
    ...(watch.input.otherInputExtensions ? { otherInputExtensions: watch.input.otherInputExtensions } : {}),
    outputFormats: plan.outputFormats,
    policy: {
      onConflict: plan.onConflict,
      onSelfConvert: plan.onSelfConvert,
      oggCodec: plan.oggCodec,
      dedupeInputs: plan.dedupeInputs,
      preserveStructure: watch.output.preserveStructure,
    },
    // The watched folders anchor the kept structure, so a file lands in the
    // same place whatever else its run took.
    sourceRoots: watch.output.preserveStructure ? watch.input.folders.filter((folder) => folder.trim() !== "") : [],
    skipJunkDirectories: watch.input.skipJunkDirectories,
    omitRows: true,
  };
}

function audioRunContext(plan: Record<string, unknown>): Record<string, unknown> {
  const context: Record<string, unknown> = {
    outputChannelMode: plan.outputChannelMode ?? "source",
    outputQuality: plan.outputQuality ?? 6,
    outputEncodingByFormat: plan.outputEncodingByFormat ?? {},
  };
  if (plan.midiSettings !== undefined) context.midiSettings = plan.midiSettings;
  const loudness = plan.loudnessNormalize ?? "off";
  if (loudness !== "off") {
    context.loudnessNormalize = loudness;
    if (plan.loudnessTargetLufs !== undefined) context.loudnessTargetLufs = plan.loudnessTargetLufs;
  }
  if ((plan.trimSilence ?? "off") !== "off") context.trimSilence = plan.trimSilence;
  return context;
}

function audioRows(rows: unknown): ResultRowView[] {
  if (!Array.isArray(rows)) return [];
  return rows.filter(isRecord).map((row) => ({
    input: typeof row.inputFile === "string" ? row.inputFile : "",
    status: typeof row.status === "string" ? row.status : "",
    ...(typeof row.detail === "string" ? { detail: row.detail } : {}),
    ...(typeof row.outputFormat === "string" ? { outputKey: row.outputFormat } : {}),
  }));
}

async function audioResultRows(client: AudioWatchClient, result: Record<string, unknown>): Promise<ResultRowView[]> {
  const rows = audioRows(result.rows);
  let hasMore = result.hasMore === true;
  const resultId = text(result.resultId);
  while (hasMore) {
    if (!resultId) throw new RunFailure("Complete conversion results are unavailable.");
    const offset = rows.length;
    const window = await client.getConversionResultWindow({ resultId, offset, limit: RESULT_WINDOW });
    const page = isRecord(window) ? audioRows(window.rows) : [];
    if (!isRecord(window) || window.resultId !== resultId || window.offset !== offset || page.length === 0) {
      throw new RunFailure("Conversion result paging did not advance.");
    }
    rows.push(...page);
    hasMore = window.hasMore === true;
  }
  return rows;
}

function skippedGrades(files: readonly WatchCandidate[]): Map<string, FileGrade> {
  return new Map(files.map((file): [string, FileGrade] => [comparablePath(file.path), { grade: "skipped" }]));
}

function droppedInputs(groups: unknown): string[] {
  if (!Array.isArray(groups)) return [];
  return groups.filter(isRecord).flatMap((group) => (Array.isArray(group.dropped) ? group.dropped.filter((path): path is string => typeof path === "string") : []));
}

async function runAudio(context: RunContext, ledgerAtStart: WatchLedger): Promise<RunOutcome> {
  const { watch, files } = context;
  const n = files.length;
  const client = context.clients.audio();
  if (!client) return { status: "failed", successCount: 0, failCount: n, errorSummary: "Audio sidecar is not available." };
  let ledger = ledgerAtStart;
  const stopListening = listenProgress(context, (listener) => client.onProgress(listener), true);
  try {
    ledger = await startFiles(context);
    const prepared = await client.prepareBatch(audioRequest(watch, files));
    const plan = isRecord(prepared) ? prepared : {};
    const pending = count(plan.pendingConflictCount);
    if (count(plan.readyRowCount) <= 0 && pending === 0 && count(plan.rowCount) > 0) {
      // Every planned output is kept as it is (it exists and the watch
      // skips, or the file would be its own output): the files are skipped,
      // which is what the module would report, not failed.
      return await recordCandidateResults(context, ledger, skippedGrades(files));
    }
    if (count(plan.readyRowCount) <= 0) {
      const message = pending > 0 ? "Prepare left unresolved conflicts." : "No files were ready to convert.";
      await failAll(context, ledger, message);
      return { status: "failed", successCount: 0, failCount: n, errorSummary: message };
    }
    const planId = text(plan.planId);
    if (!planId) throw new RunFailure("Prepare did not return a plan id.");
    if (context.isApiCancelled()) {
      await failAll(context, ledger, CONVERSION_CANCELLED);
      return { status: "cancelled", successCount: 0, failCount: n, errorSummary: CANCELLED_BEFORE_START };
    }
    context.flow.setMany({ isPreparingBatch: false, isStartingRun: true });
    const settings = watch.output.plan;
    const request: Record<string, unknown> = {
      conversionItems: [],
      outputFilePath: watch.output.folder,
      attemptId: context.attemptId,
      usePreparedBatch: true,
      planId,
      preparedBatchConflictResolution: conflictResolution(settings.onConflict),
      preparedBatchRunContext: audioRunContext(settings),
    };
    if (typeof settings.convertWorkerCpuPercent === "number" && Number.isFinite(settings.convertWorkerCpuPercent)) {
      request.convertWorkerCpuPercent = settings.convertWorkerCpuPercent;
    }
    if (typeof settings.savePlayableValidationFailures === "boolean") request.savePlayableValidationFailures = settings.savePlayableValidationFailures;
    const answer = await client.runConversion(request);
    const result = isRecord(answer) ? answer : {};
    if (result.cancelled === true) {
      if (context.isDeleted()) return { status: "cancelled", successCount: 0, failCount: 0, errorSummary: WATCH_DELETED };
      await failAll(context, ledger, CONVERSION_CANCELLED);
      return { status: "cancelled", successCount: 0, failCount: n, errorSummary: CONVERSION_CANCELLED };
    }
    const rows = await audioResultRows(client, result);
    const formats = Array.isArray(settings.outputFormats) ? settings.outputFormats.map(String) : [];
    const grades = gradeRows(rows, formats.length, formats);
    // Same-name siblings the plan left out have no result rows: the module
    // skipped them on purpose.
    for (const path of droppedInputs(plan.droppedInputs)) if (!gradeFor(grades, path)) grades.set(comparablePath(path), { grade: "skipped" });
    return await recordCandidateResults(context, ledger, grades);
  } catch (error) {
    const message = messageOf(error);
    await failAll(context, ledger, message).catch(() => undefined);
    return { status: "failed", successCount: 0, failCount: n, errorSummary: message };
  } finally {
    stopListening();
  }
}

function mediaRequests(watch: WatchRecord, files: readonly WatchCandidate[]) {
  const plan = watch.output.plan;
  const preserve = watch.output.preserveStructure;
  const sourceRoots = preserve ? watch.input.folders.filter((folder) => folder.trim() !== "") : [];
  if (watch.module === "pictures") {
    const formats = Array.isArray(plan.outputFormats) ? plan.outputFormats.map(String) : [];
    const shared = { outputDir: watch.output.folder, rename: plan.rename, conflict: plan.onConflict, preserveStructure: preserve, sourceRoots };
    return {
      required: formats.length,
      plan: {
        inputs: files.map((file) => ({
          path: file.path,
          format: pictureFormatOfExtension(extensionOf(file.path)) ?? "jpeg",
          width: 0,
          height: 0,
          bytes: file.size,
          hasAlpha: false,
        })),
        outputFormats: formats,
        selfConvert: plan.onSelfConvert,
        omitRows: true,
        ...shared,
      },
      convert: (planId: string) => ({
        plan: {
          inputs: [],
          outputFormat: formats[0] ?? "webp",
          outputFormats: formats,
          resize: plan.resize,
          quality: plan.quality,
          ...(plan.qualityByFormat !== undefined ? { qualityByFormat: plan.qualityByFormat } : {}),
          metadata: plan.metadata,
          watermark: plan.watermark,
          color: plan.color,
          autoRotate: plan.autoRotate,
          ...shared,
        },
        usePreparedPlan: true,
        planId,
        preparedPlanConflictResolution: plan.onConflict,
      }),
    };
  }
  const targets = Array.isArray(plan.targets) ? plan.targets : [];
  const first = isRecord(targets[0]) ? targets[0] : undefined;
  const conflict = typeof first?.conflict === "string" ? first.conflict : "overwrite";
  return {
    required: targets.length,
    plan: {
      inputs: files.map((file) => {
        const extension = extensionOf(file.path).slice(1);
        return {
          path: file.path,
          container: (VIDEO_WATCH_CONTAINERS as readonly string[]).includes(extension) ? extension : extension || "mp4",
          bytes: file.size,
          durationSeconds: 0,
          videoStreams: [],
          audioStreams: [],
          subtitleStreams: [],
          chapters: [],
          attachments: [],
        };
      }),
      outputDir: watch.output.folder,
      targets,
      selfConvert: plan.onSelfConvert,
      preserveStructure: preserve,
      sourceRoots,
      omitRows: true,
    },
    convert: (planId: string) => ({
      plan: { inputs: [], outputDir: watch.output.folder, targets, preserveStructure: preserve, sourceRoots },
      usePreparedPlan: true,
      planId,
      preparedPlanConflictResolution: conflict === "ask" ? "rename" : conflict,
    }),
  };
}

function outputPaths(row: Record<string, unknown>): string[] {
  // A picture row names its one output as a path; a video row lists the
  // files of its target.
  if (typeof row.output === "string") return [row.output];
  const outputs = Array.isArray(row.outputs) ? row.outputs : isRecord(row.output) ? [row.output] : [];
  return outputs.filter(isRecord).flatMap((output) => (typeof output.path === "string" ? [output.path] : []));
}

/**
 * The result rows of a picture or video run. A run the module stopped for a
 * full disk leaves the rows it never reached "skipped": for a watch those
 * files failed, so the next run takes them again.
 */
function mediaRows(results: unknown, stoppedEarly: boolean): ResultRowView[] {
  if (!Array.isArray(results)) return [];
  const rows: ResultRowView[] = [];
  for (const row of results.filter(isRecord)) {
    const status = typeof row.status === "string" ? row.status : "";
    const base = {
      input: typeof row.input === "string" ? row.input : "",
      status: stoppedEarly && status.toLowerCase() === "skipped" ? "failed" : status,
      ...(typeof row.detail === "string" ? { detail: row.detail } : {}),
    };
    const paths = outputPaths(row);
    if (paths.length === 0) rows.push(base);
    for (const path of paths) rows.push({ ...base, outputKey: path });
  }
  return rows;
}

async function runMedia(context: RunContext, ledgerAtStart: WatchLedger): Promise<RunOutcome> {
  const { watch, files } = context;
  const n = files.length;
  const client = watch.module === "pictures" ? context.clients.pictures() : context.clients.video();
  if (!client) {
    const message = watch.module === "pictures" ? "Pictures sidecar is not available." : "Video sidecar is not available.";
    return { status: "failed", successCount: 0, failCount: n, errorSummary: message };
  }
  let ledger = ledgerAtStart;
  const stopListening = listenProgress(context, (listener) => client.onProgress(listener), false);
  try {
    ledger = await startFiles(context);
    const requests = mediaRequests(watch, files);
    const planned = await client.planConversions(requests.plan);
    const plan = isRecord(planned) ? planned : {};
    const planId = text(plan.planId);
    if (!planId) throw new RunFailure("Prepare did not return a plan id.");
    if (context.isApiCancelled()) {
      await failAll(context, ledger, CONVERSION_CANCELLED);
      return { status: "cancelled", successCount: 0, failCount: n, errorSummary: CANCELLED_BEFORE_START };
    }
    context.flow.setMany({ isPreparingBatch: false, isStartingRun: true });
    const answer = await client.convert(requests.convert(planId));
    const result = isRecord(answer) ? answer : {};
    if (context.isDeleted()) return { status: "cancelled", successCount: 0, failCount: 0, errorSummary: WATCH_DELETED };
    // The picture module says `cancelled`; the video module names why it stopped.
    if (result.cancelled === true || result.interruptedReason === "cancel") {
      await failAll(context, ledger, CONVERSION_CANCELLED);
      return { status: "cancelled", successCount: 0, failCount: n, errorSummary: CONVERSION_CANCELLED };
    }
    const stoppedEarly = typeof result.interruptedReason === "string" && result.interruptedReason !== "";
    return await recordCandidateResults(context, ledger, gradeRows(mediaRows(result.results, stoppedEarly), requests.required));
  } catch (error) {
    const message = messageOf(error);
    await failAll(context, ledger, message).catch(() => undefined);
    return { status: "failed", successCount: 0, failCount: n, errorSummary: message };
  } finally {
    stopListening();
  }
}

export function runWatchModule(context: RunContext, ledger: WatchLedger): Promise<RunOutcome> {
  return context.watch.module === "audio" ? runAudio(context, ledger) : runMedia(context, ledger);
}

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

async function afterSuccess(context: RunContext, file: WatchCandidate, fresh: ReadonlyMap<string, WatchCandidate>): Promise<string | undefined> {
  const { onSuccess } = context.watch;
  if (onSuccess.sourceAction === "leave") return undefined;
  const now = fresh.get(comparablePath(file.path));
  const sameIdentity =
    !file.identity ||
    (now?.identity !== undefined && now.identity.dev === file.identity.dev && now.identity.ino === file.identity.ino && now.identity.birthtimeMs === file.identity.birthtimeMs);
  if (!now || now.size !== file.size || now.mtimeMs !== file.mtimeMs || !sameIdentity) return "Source changed after conversion; it was preserved.";
  try {
    if (onSuccess.sourceAction === "move") {
      if (onSuccess.processedFolder && context.sourceActions.move) await context.sourceActions.move(file.path, onSuccess.processedFolder, file);
      return undefined;
    }
    if (onSuccess.deleteConfirmed !== true) return "Source deletion was not confirmed.";
    if (context.sourceActions.remove) await context.sourceActions.remove(file.path, file);
    return undefined;
  } catch (error) {
    return `Source cleanup failed: ${error instanceof Error ? error.message : String(error)}`;
  }
}

/** Records each selected file's grade in the ledger, applies the after-success action and sums up the run. */
export async function recordCandidateResults(context: RunContext, ledgerAtStart: WatchLedger, grades: ReadonlyMap<string, FileGrade>): Promise<RunOutcome> {
  if (context.isDeleted()) return { status: "cancelled", successCount: 0, failCount: 0, errorSummary: WATCH_DELETED };
  const fresh = new Map<string, WatchCandidate>();
  if (context.watch.onSuccess.sourceAction !== "leave") {
    for (const candidate of await context.listCandidates(context.watch)) fresh.set(comparablePath(candidate.path), candidate);
  }
  let ledger = ledgerAtStart;
  let success = 0;
  let failed = 0;
  let cleanup = 0;
  for (const file of context.files) {
    const grade = gradeFor(grades, file.path);
    const now = context.now();
    if (grade?.grade === "completed") {
      ledger = markSuccess(ledger, file, now);
      const problem = await afterSuccess(context, file, fresh);
      if (problem) cleanup += 1;
      else success += 1;
    } else if (grade?.grade === "skipped") {
      ledger = markSkipped(ledger, file, now);
    } else {
      const message = grade ? grade.detail || "Conversion failed." : "Conversion result was missing.";
      ledger = markFailure(ledger, file, message, context.watch.failure.poisonAfter, now);
      failed += 1;
    }
  }
  await context.persistence.saveLedger(context.watch.id, ledger);
  const failCount = failed + cleanup;
  const summary: string[] = [];
  if (failed > 0) summary.push(`${plural(failed, "file", "files")} failed conversion.`);
  if (cleanup > 0) summary.push(`${plural(cleanup, "successful conversion could", "successful conversions could")} not complete the source cleanup action.`);
  return {
    status: failCount > 0 && success === 0 ? "failed" : "succeeded",
    successCount: success,
    failCount,
    ...(summary.length > 0 ? { errorSummary: summary.join(" ") } : {}),
  };
}
