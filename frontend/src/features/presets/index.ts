export {
  PresetControls,
  DEFAULT_APPLY_NOTICE,
  type PresetControlsProps,
} from "./components/PresetControls";
export {
  presetLibraryClient,
  sentenceOf,
  type PresetLibraryClient,
} from "./model/library";
export {
  validatePreset,
  validatePresetEncoding,
  validatePresetFile,
  PRESET_OPERATIONS,
  type Checked,
} from "./model/validate";
export type {
  PresetFile,
  PresetOperation,
  PresetSettings,
  SavedPreset,
} from "./model/types";
