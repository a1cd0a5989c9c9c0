export { CleanupModuleShell } from "./components/CleanupModuleShell";
export { CleanupSettingsPanel } from "./components/CleanupSettingsPanel";
export { LoudnessTargetControls, type LoudnessTargetControlsProps } from "./components/LoudnessTargetControls";
export {
  CATALOG_SETTINGS_CHANGED_EVENT,
  CATALOG_SETTINGS_KEY,
  defaultDestructiveAction,
  defaultScanCategories,
  loudnessTargetLabel,
  normalizeOrganizeSettings,
  readCatalogSettings,
  type CatalogSettings,
  type ScanCategories,
} from "./model/settings";
export { catalogRootId, normalizeCatalogPath } from "./model/paths";
export { mergeScanResults, type CatalogScanResult } from "./model/discover";
