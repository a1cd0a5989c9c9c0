import type { AudioConflictPolicy, AudioConvertSettings, AudioSelfConvertPolicy } from "../model/convertSettings";

// The audio module's saved convert presets as the settings panel reads,
// saves and applies them.

export interface SavedConvertPreset {
  id: string;
  name: string;
  outputFormat: string;
  settings: Record<string, unknown>;
  updatedAt: string;
}

export interface SavedPresetList {
  presets: SavedConvertPreset[];
  storagePath?: string;
}

const CONFLICT_POLICIES: readonly string[] = ["prompt", "overwrite", "rename", "skip"];
const SELF_CONVERT_POLICIES: readonly string[] = ["prompt", "rename", "skip"];

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The rows of a `list_saved_presets` answer; rows without an id, name or format are left out. */
export function readSavedPresetList(answer: unknown): SavedPresetList {
  const record = isRecord(answer) ? answer : {};
  const rows = Array.isArray(record.presets) ? record.presets : [];
  const presets: SavedConvertPreset[] = [];
  for (const row of rows) {
    if (!isRecord(row) || typeof row.id !== "string" || typeof row.name !== "string" || typeof row.outputFormat !== "string") continue;
    presets.push({
      id: row.id,
      name: row.name,
      outputFormat: row.outputFormat,
      settings: isRecord(row.settings) ? row.settings : {},
      updatedAt: typeof row.updatedAt === "string" ? row.updatedAt : "",
    });
  }
  const storagePath = typeof record.storagePath === "string" && record.storagePath !== "" ? record.storagePath : undefined;
  return storagePath === undefined ? { presets } : { presets, storagePath };
}

/** The convert settings a saved preset keeps. */
export function presetSettingsToSave(settings: AudioConvertSettings): Record<string, unknown> {
  const saved: Record<string, unknown> = {
    dedupeInputs: settings.dedupeInputs,
    savePlayableValidationFailures: settings.savePlayableValidationFailures,
    defaultConflictPolicy: settings.defaultConflictPolicy,
    defaultSelfConvertPolicy: settings.defaultSelfConvertPolicy,
    convertWorkerCpuPercent: settings.convertWorkerCpuPercent,
  };
  if (settings.defaultOutputDir !== undefined && settings.defaultOutputDir.trim() !== "") saved.defaultOutputDir = settings.defaultOutputDir;
  return saved;
}

/**
 * A preset's settings checked field by field before they are merged into
 * the convert settings; anything else is left out.
 */
export function presetSettingsPatch(settings: unknown): Partial<AudioConvertSettings> {
  const input = isRecord(settings) ? settings : {};
  const patch: Partial<AudioConvertSettings> = {};
  if (typeof input.dedupeInputs === "boolean") patch.dedupeInputs = input.dedupeInputs;
  if (typeof input.savePlayableValidationFailures === "boolean") patch.savePlayableValidationFailures = input.savePlayableValidationFailures;
  if (typeof input.skipJunkDirectories === "boolean") patch.skipJunkDirectories = input.skipJunkDirectories;
  if (typeof input.defaultConflictPolicy === "string" && CONFLICT_POLICIES.includes(input.defaultConflictPolicy)) {
    patch.defaultConflictPolicy = input.defaultConflictPolicy as AudioConflictPolicy;
  }
  if (typeof input.defaultSelfConvertPolicy === "string" && SELF_CONVERT_POLICIES.includes(input.defaultSelfConvertPolicy)) {
    patch.defaultSelfConvertPolicy = input.defaultSelfConvertPolicy as AudioSelfConvertPolicy;
  }
  if (typeof input.convertWorkerCpuPercent === "number" && Number.isFinite(input.convertWorkerCpuPercent)) {
    patch.convertWorkerCpuPercent = Math.min(100, Math.max(10, Math.round(input.convertWorkerCpuPercent)));
  }
  if (typeof input.defaultOutputDir === "string" && input.defaultOutputDir.trim() !== "") patch.defaultOutputDir = input.defaultOutputDir.trim();
  return patch;
}

/** The line under a preset's name: its format upper-cased and the local date it was last saved. */
export function presetSummary(preset: SavedConvertPreset): string {
  const date = new Date(preset.updatedAt);
  const when = Number.isNaN(date.getTime()) ? preset.updatedAt : date.toLocaleDateString();
  return `${preset.outputFormat.toUpperCase()} · updated ${when}`;
}
