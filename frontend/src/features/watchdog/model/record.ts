import { folderKey } from "../../../lib/paths";
import { allWatchFormats, AUDIO_WATCH_FORMATS } from "./formats";
import type { WatchModule, WatchPlan, WatchRecord, WatchValidation } from "./types";

// Making, normalising and checking watch records.

/** A watch id is also a file name: letters, digits, "_" and "-" only. */
export const WATCH_ID_PATTERN = /^[A-Za-z0-9_-]{1,128}$/;

function defaultPicturePlan(): WatchPlan {
  return {
    outputFormats: ["webp"],
    onConflict: "overwrite",
    onSelfConvert: "skip",
    resize: { mode: "none", filter: "lanczos", noUpscale: true },
    quality: { preset: "high", qualityValue: 85, lossless: false },
    metadata: { mode: "keep-all", preserveOrientationAfterRotate: false, stripGps: false, stripDeviceIdentity: false },
    watermark: { enabled: false, position: "br", marginPx: 20, opacity: 0.6, scalePercent: 20 },
    color: { iccOut: "keep", warnOnGamutLoss: true },
    autoRotate: true,
    rename: { template: "{filename}.{ext}", lowercaseExt: true, enforceOutputDir: true },
  };
}

function defaultVideoPlan(): WatchPlan {
  return {
    targets: [
      {
        id: "default",
        label: "MP4 (H.264)",
        outputContainer: "mp4",
        videoCodec: { codec: "h264", rateControl: "crf", qualityValue: 75, preset: "medium", keyframeIntervalSeconds: 2, twoPass: false, hwAccel: "auto" },
        resize: { mode: "none", filter: "lanczos", noUpscale: true, aspect: "auto", padColor: "#000000" },
        trim: { mode: "none", frameAccurate: true },
        audio: { tracks: [], globalNormalize: false },
        subtitles: { tracks: [] },
        metadata: { mode: "keep-all", keepChapters: true, keepAttachments: true, preserveHdr: true, stripDeviceIdentity: false },
        rename: { template: "{filename}.{ext}", lowercaseExt: true, enforceOutputDir: true },
        conflict: "overwrite",
        webOptimize: true,
      },
    ],
    onSelfConvert: "skip",
    hwAccel: "auto",
  };
}

function defaultAudioPlan(): WatchPlan {
  return {
    outputFormats: ["mp3"],
    onConflict: "overwrite",
    onSelfConvert: "skip",
    dedupeInputs: true,
    oggCodec: "opus",
    convertWorkerCpuPercent: 100,
    savePlayableValidationFailures: true,
    outputChannelMode: "source",
    outputQuality: 6,
    loudnessNormalize: "off",
    loudnessTargetLufs: -14,
    trimSilence: "off",
  };
}

/** A fresh copy of a module's default convert plan. */
export function defaultWatchPlan(module: WatchModule): WatchPlan {
  if (module === "pictures") return defaultPicturePlan();
  if (module === "video") return defaultVideoPlan();
  return defaultAudioPlan();
}

function defaultFormats(module: WatchModule): string[] {
  if (module === "pictures") return ["jpeg", "png", "webp", "heic", "gif"];
  if (module === "video") return ["mp4", "mkv", "mov", "webm"];
  return [...AUDIO_WATCH_FORMATS];
}

export function newWatchRecord(module: WatchModule, now: Date = new Date()): WatchRecord {
  const stamp = now.toISOString();
  return {
    id: crypto.randomUUID(),
    name: "New watch",
    enabled: false,
    module,
    settingsSchemaVersion: 1,
    createdAt: stamp,
    updatedAt: stamp,
    existingFilesPolicy: "new-only",
    input: { folders: [], recursive: true, includeFormats: defaultFormats(module), skipJunkDirectories: true },
    output: { folder: "", preserveStructure: true, plan: defaultWatchPlan(module) },
    onSuccess: { sourceAction: "leave" },
    triggers: { onNewFiles: true, intervalMs: null, allowApiTrigger: false },
    folderWatch: { debounceMs: 1500, settleMs: 3000 },
    dedupe: { mode: "fingerprint" },
    failure: { maxRetries: 2, poisonAfter: 3 },
    maxFilesPerRun: 2000,
  };
}

/** The watch with another module: every format of that module and its default plan. */
export function changeWatchModule(watch: WatchRecord, module: WatchModule): WatchRecord {
  if (watch.module === module) return watch;
  return {
    ...watch,
    module,
    input: { ...watch.input, includeFormats: allWatchFormats(module) },
    output: { ...watch.output, plan: defaultWatchPlan(module) },
  };
}

const CONFLICTS = new Set(["overwrite", "rename", "skip"]);
const SELF_CONVERTS = new Set(["rename", "skip"]);

function conflictOf(value: unknown): string {
  return typeof value === "string" && CONFLICTS.has(value) ? value : "overwrite";
}

function selfConvertOf(value: unknown): string {
  return typeof value === "string" && SELF_CONVERTS.has(value) ? value : "skip";
}

function atLeast(value: unknown, minimum: number, fallback: number): number {
  const number = typeof value === "number" && Number.isFinite(value) ? value : fallback;
  return Math.max(minimum, number);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const SUB_RECORDS = ["input", "output", "onSuccess", "triggers", "folderWatch", "failure"] as const;

/**
 * The watch with its stored settings brought into range. Throws for a watch
 * that cannot be repaired: a missing sub-record or an id that is not a safe
 * file name.
 */
export function normalizeWatch(watch: WatchRecord): WatchRecord {
  const raw = watch as unknown as Record<string, unknown>;
  const id = raw.id;
  if (typeof id !== "string" || !WATCH_ID_PATTERN.test(id)) {
    const shown = typeof id === "string" ? JSON.stringify(id.slice(0, 140)) : "(none)";
    throw new Error(`Watch id ${shown} must be 1 to 128 letters, digits, "_" or "-".`);
  }
  for (const key of SUB_RECORDS) {
    if (!isRecord(raw[key])) throw new Error(`Watch ${id} has no "${key}" settings.`);
  }
  const copy = structuredClone(watch);
  copy.settingsSchemaVersion = 1;
  const plan: Record<string, unknown> = isRecord(copy.output.plan) ? copy.output.plan : defaultWatchPlan(copy.module);
  copy.output.plan = plan;
  plan.onSelfConvert = selfConvertOf(plan.onSelfConvert);
  if (copy.module === "video") {
    if (Array.isArray(plan.targets)) {
      plan.targets = plan.targets.map((target: unknown) => (isRecord(target) ? { ...target, conflict: conflictOf(target.conflict) } : target));
    }
  } else {
    plan.onConflict = conflictOf(plan.onConflict);
  }
  copy.failure.maxRetries = atLeast(copy.failure.maxRetries, 0, 2);
  copy.failure.poisonAfter = atLeast(copy.failure.poisonAfter, 1, 3);
  copy.maxFilesPerRun = atLeast(copy.maxFilesPerRun, 1, 2000);
  copy.folderWatch.debounceMs = atLeast(copy.folderWatch.debounceMs, 0, 1500);
  copy.folderWatch.settleMs = atLeast(copy.folderWatch.settleMs, 0, 3000);
  return copy;
}

function blank(text: unknown): boolean {
  return typeof text !== "string" || text.trim() === "";
}

function hasOutputs(watch: WatchRecord): boolean {
  const plan = watch.output.plan;
  const list = watch.module === "video" ? plan.targets : plan.outputFormats;
  return Array.isArray(list) && list.length > 0;
}

/** Whether `path` is `folder` or lies below it (a bare drive holds nothing this way). */
export function isInsideFolder(path: string, folder: string): boolean {
  if (blank(path) || blank(folder)) return false;
  const pathKey = folderKey(path);
  const folderKeyText = folderKey(folder);
  if (pathKey === folderKeyText) return true;
  if (/^[a-z]:\/?$/i.test(folderKeyText)) return false;
  const prefix = folderKeyText.endsWith("/") ? folderKeyText : `${folderKeyText}/`;
  return pathKey.startsWith(prefix);
}

function watchedFolders(watch: WatchRecord): string[] {
  return watch.input.folders.filter((folder) => !blank(folder));
}

export function validateWatch(watch: WatchRecord): WatchValidation {
  const errors: string[] = [];
  if (blank(watch.name)) errors.push("Name a watch so you can find it later.");
  const folders = watchedFolders(watch);
  if (folders.length === 0) errors.push("Pick at least one folder to watch.");
  if (blank(watch.output.folder)) errors.push("Pick an output folder.");
  if (!hasOutputs(watch)) errors.push("Choose at least one output format.");
  const action = watch.onSuccess.sourceAction;
  if (action === "move" && blank(watch.onSuccess.processedFolder)) {
    errors.push("Pick a processed folder for files after a successful convert.");
  }
  if (action === "delete" && watch.onSuccess.deleteConfirmed !== true) {
    errors.push("Confirm that successful converts may delete the source files.");
  }
  if (!blank(watch.output.folder)) {
    const output = watch.output.folder;
    const equal = folders.some((folder) => folderKey(folder) === folderKey(output));
    const inside = folders.some((folder) => folderKey(folder) !== folderKey(output) && isInsideFolder(output, folder));
    const processed = watch.onSuccess.processedFolder ?? "";
    const processedInside = action === "move" && !blank(processed) && folders.some((folder) => isInsideFolder(processed, folder));
    if (equal) errors.push("Output folder matches a watch folder.");
    if (inside) errors.push("Output folder is inside a watch folder.");
    if (processedInside) errors.push("Processed folder is inside a watch folder.");
  }
  return finish(watch, errors);
}

const HH_MM = /^([01]\d|2[0-3]):[0-5]\d$/;

export function validateWatchForEnable(watch: WatchRecord): WatchValidation {
  const errors = [...validateWatch(watch).errors];
  const interval = watch.triggers.intervalMs;
  const hasInterval = typeof interval === "number" && interval > 0;
  if (!watch.triggers.onNewFiles && !hasInterval) errors.push("Turn on folder watching or an interval before enabling.");
  const quiet = watch.triggers.quietHours;
  if (quiet && (!HH_MM.test(String(quiet.start ?? "").trim()) || !HH_MM.test(String(quiet.end ?? "").trim()))) {
    errors.push("Quiet hours must use HH:mm local time.");
  }
  if (hasInterval && interval < 60_000) errors.push("Interval must be at least 1 minute.");
  return finish(watch, errors);
}

function finish(watch: WatchRecord, errors: string[]): WatchValidation {
  const needsReview = watch.settingsSchemaVersion !== 1;
  return {
    errors,
    warnings: needsReview ? ["This watch was saved with older convert settings. Review it before enabling."] : [],
    canEnable: errors.length === 0,
    needsReview,
  };
}
