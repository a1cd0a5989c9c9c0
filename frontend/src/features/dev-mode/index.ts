export { DevModePanel } from "./DevModePanel";
export { DevPresetTicker } from "./DevPresetTicker";
export {
  applyMockPreset,
  MOCK_PRESET_SETTING,
  MOCK_PRESETS,
  readMockPreset,
  RUNNING_TICK_MS,
  writeMockPreset,
  type MockPresetId,
} from "./model/presets";
