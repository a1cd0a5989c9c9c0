import { invoke, isDesktopApp } from "../../../platform/bridge";
import { readTextFile, stat } from "../../../platform/fs";
import type { DialogFilter } from "../../../platform/dialog";
import {
  openPathDialog,
  savePathDialog,
} from "../../convert-wizard";
import { PRESET_FILE_MAX_BYTES, type SavedPreset } from "./types";
import { validatePreset, validatePresetFile } from "./validate";

// The saved presets live in the preset service behind the host command
// "preset_library". Every preset is checked here before it goes out and
// again when it comes back; the host's failures are its own sentences and
// reach the person unchanged.

export const EXPORT_FILTER: DialogFilter = {
  name: "Norvo preset",
  extensions: ["json"],
};
export const IMPORT_FILTER: DialogFilter = {
  name: "Norvo presets",
  extensions: ["json"],
};

/** A failure carrying a sentence meant for the person. */
export function sentenceOf(error: unknown): string | null {
  if (typeof error === "string" && error.trim() !== "") return error;
  if (error instanceof Error && error.message.trim() !== "")
    return error.message;
  return null;
}

function valid(value: unknown): SavedPreset {
  const checked = validatePreset(value);
  if (!checked.ok) throw new Error(checked.error);
  return checked.value;
}

async function ask<T>(request: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>("preset_library", { request });
  } catch (error) {
    throw new Error(sentenceOf(error) ?? "Preset service failed.", { cause: error });
  }
}

export interface PresetLibraryClient {
  listPresets(): Promise<SavedPreset[]>;
  savePreset(preset: SavedPreset): Promise<SavedPreset>;
  /** False when the person cancelled the save dialog. */
  exportPreset(preset: SavedPreset): Promise<boolean>;
  /** Null when the person cancelled the open dialog. */
  importPresetFile(): Promise<SavedPreset[] | null>;
}

export const presetLibraryClient: PresetLibraryClient = {
  async listPresets() {
    if (!isDesktopApp())
      throw new Error("Saved presets require the desktop app.");
    const answer = await ask<{ presets?: unknown } | null>({ action: "list" });
    const presets = answer?.presets;
    if (!Array.isArray(presets)) throw new Error("Presets unavailable.");
    return presets.map(valid);
  },

  async savePreset(preset) {
    if (!isDesktopApp())
      throw new Error("Saving presets requires the desktop app.");
    const checked = valid(preset);
    const answer = await ask<{ preset?: unknown } | null>({
      action: "save",
      preset: checked,
    });
    return valid(answer?.preset);
  },

  async exportPreset(preset) {
    if (!isDesktopApp())
      throw new Error("Preset files require the desktop app.");
    const checked = valid(preset);
    const filePath = await savePathDialog({
      memoryKey: "presets.export",
      title: "Export preset",
      defaultPath: `${checked.id}.norvopreset.json`,
      filters: [EXPORT_FILTER],
    });
    if (!filePath) return false;
    const answer = await ask<{ exported?: unknown } | null>({
      action: "export",
      filePath,
      preset: checked,
    });
    if (answer?.exported !== true)
      throw new Error("Preset export was not confirmed.");
    return true;
  },

  async importPresetFile() {
    if (!isDesktopApp())
      throw new Error("Preset files require the desktop app.");
    const [path] = await openPathDialog({
      memoryKey: "presets.import",
      title: "Import presets",
      filters: [IMPORT_FILTER],
    });
    if (!path) return null;
    const info = await stat(path);
    if (info.size > PRESET_FILE_MAX_BYTES)
      throw new Error("Preset file exceeds 1 MiB.");
    const text = await readTextFile(path);
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new Error("Preset file is not valid JSON.");
    }
    const file = validatePresetFile(parsed);
    if (!file.ok) throw new Error(file.error);
    return file.value.presets;
  },
};
