import { formatCount } from "../../../lib/text";
import {
  PRESET_DESCRIPTION,
  type PresetOperation,
  type PresetSettings,
  type SavedPreset,
} from "./types";

// Pure helpers of the preset panel: which presets it lists, how a new or
// imported preset is built, and the panel's sentences.

export const VISIBLE_PRESET_LIMIT = 100;
export const SEARCH_THRESHOLD = 8;
export const IMPORT_VIRTUALISE_FROM = 100;

export function newPresetId(): string {
  const uuid =
    globalThis.crypto?.randomUUID?.() ??
    `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
  return `user_${uuid}`;
}

export function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export function settingsText(settings: unknown): string {
  return JSON.stringify(settings, null, 2);
}

export interface PresetView {
  /** The operation's presets that match the search, at most the first 100, in the service's order. */
  shown: SavedPreset[];
  /** How many presets the operation has in all. */
  total: number;
  showSearch: boolean;
  truncated: boolean;
}

export function presetView(
  presets: readonly SavedPreset[],
  operation: PresetOperation,
  search: string,
): PresetView {
  const own = presets.filter((preset) => preset.operation === operation);
  const needle = search.toLowerCase();
  const matching =
    needle === ""
      ? own
      : own.filter((preset) => preset.name.toLowerCase().includes(needle));
  return {
    shown: matching.slice(0, VISIBLE_PRESET_LIMIT),
    total: own.length,
    showSearch: own.length > SEARCH_THRESHOLD || search !== "",
    truncated: own.length > VISIBLE_PRESET_LIMIT,
  };
}

/** A preset to save from the tool's current settings; `id` is reused for a retry of the same content. */
export function draftPreset(
  id: string,
  name: string,
  operation: PresetOperation,
  settings: PresetSettings,
): SavedPreset {
  return {
    id,
    name,
    description: PRESET_DESCRIPTION,
    revision: 1,
    operation,
    settings: deepCopy(settings),
  };
}

/** What makes two save attempts the same save: the name, tool and settings. */
export function draftKey(preset: SavedPreset): string {
  return JSON.stringify([preset.name, preset.operation, preset.settings]);
}

/** Presets from a file become new copies: fresh ids, first revision. */
export function stageImport(presets: readonly SavedPreset[]): SavedPreset[] {
  return presets.map((preset) => ({
    ...deepCopy(preset),
    id: newPresetId(),
    revision: 1,
  }));
}

export function importQuestion(
  staged: readonly SavedPreset[],
  operation: PresetOperation,
): string {
  const others = staged.filter(
    (preset) => preset.operation !== operation,
  ).length;
  return `Import ${formatCount(staged.length)} presets as new copies? Existing presets stay unchanged. ${formatCount(others)} are for other tools.`;
}

export function importProgress(done: number, total: number): string {
  return `Imported ${formatCount(done)} of ${formatCount(total)} presets.`;
}

export function importStopped(done: number, total: number): string {
  return `Stopped after ${formatCount(done)} of ${formatCount(total)} presets. Saved copies remain. Retry resumes with the same IDs.`;
}
