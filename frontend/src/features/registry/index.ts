export type { ModuleId, ModuleManifest, ModuleRoute, ModuleScreenProps, PanelLoader, SuiteProfile, SidecarSpec } from "./types";
export { MANIFESTS } from "./manifests";
export {
  ModuleRegistry,
  availableModules,
  hasDefaultModule,
  isProductAvailable,
  isProductEnabled,
  isWatchdogEnabled,
  moduleById,
  moduleByRoute,
  moduleIds,
  modules,
  modulesForProfile,
  setProductEnabled,
  setWatchdogEnabled,
} from "./registry";
export { MODULE_NAME_KEYS, STICKER_KEYS, moduleShortName, moduleSticker } from "./labels";
