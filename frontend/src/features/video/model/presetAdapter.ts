import type { PresetSettings } from "../../presets";
import type { VideoTarget } from "./targets";

// What a video convert or compress preset holds: the output targets and
// whether the folder structure is kept. Nothing that names a file or folder
// of this session goes in.

export interface VideoPresetSource {
  outputTargets: readonly VideoTarget[];
  preserveStructure: boolean;
}

export function videoPresetSettings(source: VideoPresetSource): PresetSettings {
  return JSON.parse(JSON.stringify({ outputTargets: source.outputTargets, preserveStructure: source.preserveStructure })) as PresetSettings;
}

/** The targets and structure switch a validated preset sets; a preset without targets is refused. */
export function videoPresetApplication(settings: PresetSettings): { outputTargets: VideoTarget[]; preserveStructure: boolean } {
  const targets = settings.outputTargets;
  if (!Array.isArray(targets) || targets.length === 0) throw new Error("This preset has no output targets.");
  return { outputTargets: JSON.parse(JSON.stringify(targets)) as VideoTarget[], preserveStructure: settings.preserveStructure === true };
}
