import {
  validateFormatEncodings,
  type EncodingByFormat,
} from "../../../lib/audioEncoding";
import type { ConvertMode } from "../../convert-wizard";
import type { PresetSettings } from "../../presets";
import type { AudioConvertSettings } from "./convertSettings";
import type { SoundfontEntry } from "./midi";

// What an audio convert or compress preset holds, and how applying one
// turns into changes of the wizard and of the shared audio settings.

export const AUDIO_PRESET_NOTICE =
  "This replaces output and Advanced workflow settings. It also updates shared Audio scanning, conflict, and performance preferences. Your files and destination stay selected.";

type WorkflowField =
  | "dedupeInputs"
  | "defaultConflictPolicy"
  | "defaultSelfConvertPolicy"
  | "convertWorkerCpuPercent"
  | "savePlayableValidationFailures"
  | "skipJunkDirectories";

/** The shared audio settings a preset carries along. */
export function presetWorkflowFields(
  settings: AudioConvertSettings,
): Pick<AudioConvertSettings, WorkflowField> {
  return {
    dedupeInputs: settings.dedupeInputs,
    defaultConflictPolicy: settings.defaultConflictPolicy,
    defaultSelfConvertPolicy: settings.defaultSelfConvertPolicy,
    convertWorkerCpuPercent: settings.convertWorkerCpuPercent,
    savePlayableValidationFailures: settings.savePlayableValidationFailures,
    skipJunkDirectories: settings.skipJunkDirectories,
  };
}

/** The part of a preset's workflow that is a valid audio settings change; anything else is left alone. */
export function workflowSettingsPatch(
  workflow: Record<string, unknown>,
): Partial<AudioConvertSettings> {
  const patch: Partial<AudioConvertSettings> = {};
  for (const flag of [
    "dedupeInputs",
    "savePlayableValidationFailures",
    "skipJunkDirectories",
  ] as const) {
    if (typeof workflow[flag] === "boolean") patch[flag] = workflow[flag];
  }
  const conflict = workflow.defaultConflictPolicy;
  if (
    conflict === "prompt" ||
    conflict === "overwrite" ||
    conflict === "rename" ||
    conflict === "skip"
  )
    patch.defaultConflictPolicy = conflict;
  const selfConvert = workflow.defaultSelfConvertPolicy;
  if (
    selfConvert === "prompt" ||
    selfConvert === "rename" ||
    selfConvert === "skip"
  )
    patch.defaultSelfConvertPolicy = selfConvert;
  const cpu = workflow.convertWorkerCpuPercent;
  if (typeof cpu === "number" && Number.isFinite(cpu))
    patch.convertWorkerCpuPercent = Math.min(
      100,
      Math.max(10, Math.round(cpu)),
    );
  const folder = workflow.defaultOutputDir;
  if (typeof folder === "string" && folder.trim() !== "")
    patch.defaultOutputDir = folder.trim();
  return patch;
}

/** The wizard's values a preset reads. */
export interface AudioPresetSource {
  outputFormats: string[];
  outputQuality: number;
  outputEncodingByFormat: EncodingByFormat;
  outputChannelMode: string;
  loudnessNormalize: string;
  loudnessTargetLufs: number;
  trimSilence: string;
  preserveStructure: boolean;
  midiGain: number;
  selectedSoundfontId: string | null;
  searchFormats: string[];
  otherInputExtensions: string[];
}

export function audioPresetSettings(
  source: AudioPresetSource,
  settings: AudioConvertSettings,
  mode: ConvertMode,
  dryRun: boolean,
): PresetSettings {
  return {
    outputFormats: [...source.outputFormats],
    outputQuality: source.outputQuality,
    outputEncodingByFormat: source.outputEncodingByFormat,
    outputChannelMode: source.outputChannelMode,
    loudnessNormalize: source.loudnessNormalize,
    loudnessTargetLufs: source.loudnessTargetLufs,
    trimSilence: source.trimSilence,
    preserveStructure: source.preserveStructure,
    midiGain: source.midiGain,
    selectedSoundfontId: source.selectedSoundfontId,
    workflow: {
      mode,
      dryRun,
      searchFormats: [...source.searchFormats],
      otherInputExtensions: [...source.otherInputExtensions],
      ...presetWorkflowFields(settings),
    },
  };
}

/** How a (validated) preset changes the wizard. */
export interface AudioPresetApplication {
  flow: Record<string, unknown>;
  settingsPatch?: Partial<AudioConvertSettings>;
  mode?: ConvertMode;
  dryRun?: boolean;
}

/** Checks a preset against this machine and turns it into changes; throws the sentence that refuses it. */
export function audioPresetApplication(
  settings: PresetSettings,
  soundfonts: readonly SoundfontEntry[],
): AudioPresetApplication {
  const formats = settings.outputFormats as string[];
  const byFormat = settings.outputEncodingByFormat as EncodingByFormat;
  const quality = settings.outputQuality as number;
  const encodingProblem = validateFormatEncodings(formats, byFormat, quality);
  if (encodingProblem) throw new Error(encodingProblem);
  const soundfontId = settings.selectedSoundfontId as string | null;
  if (
    soundfontId !== null &&
    !soundfonts.some((entry) => entry.id === soundfontId)
  ) {
    throw new Error("This preset needs a soundfont that is not installed.");
  }
  const flow: Record<string, unknown> = {
    outputFormats: [...formats],
    outputQuality: quality,
    outputEncodingByFormat: byFormat,
    outputChannelMode: settings.outputChannelMode,
    loudnessNormalize: settings.loudnessNormalize,
    loudnessTargetLufs: settings.loudnessTargetLufs,
    trimSilence: settings.trimSilence,
    preserveStructure: settings.preserveStructure,
    selectedSoundfontId: soundfontId,
    midiGain: settings.midiGain,
  };
  const workflow = settings.workflow as Record<string, unknown> | undefined;
  if (!workflow) return { flow };
  flow.searchFormats = [...(workflow.searchFormats as string[])];
  flow.otherInputExtensions = [...(workflow.otherInputExtensions as string[])];
  return {
    flow,
    settingsPatch: workflowSettingsPatch(workflow),
    mode: workflow.mode as ConvertMode,
    dryRun: workflow.dryRun as boolean,
  };
}
