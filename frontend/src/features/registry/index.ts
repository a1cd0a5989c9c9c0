export type { ModuleId, ModuleManifest, ModuleRoute, ModuleScreenProps, SuiteProfile, SidecarSpec } from "./types";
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
