import { buildProfile } from "../../platform/buildInfo";
import { settingsStore, SHELL_NAMESPACE, type SettingsStore } from "../../platform/settingsStore";
import type { ModuleManifest, SuiteProfile, WatchPlanEditor } from "./types";

// The registry knows modules only as the data the app hands it at start
// (registerModules), so no feature that looks a module up has to import the
// modules themselves.
let registered: readonly ModuleManifest[] = [];
let profileModules: ModuleManifest[] = [];

/** The modules a build profile names, in the registry's order; unknown names are ignored. */
export function modulesForProfile(profileModules: string, manifests: readonly ModuleManifest[] = registered): ModuleManifest[] {
  const wanted = new Set(profileModules.split(",").map((name) => name.trim()));
  return manifests.filter((manifest) => wanted.has(manifest.id));
}

/** Takes the app's module manifests; the build profile then picks the ones this build offers. */
export function registerModules(manifests: readonly ModuleManifest[]): void {
  registered = manifests;
  profileModules = modulesForProfile(buildProfile.modules, manifests);
}

/** Every registered manifest, whether or not this build's profile offers the module. */
export function registeredManifests(): readonly ModuleManifest[] {
  return registered;
}

export const ModuleRegistry: SuiteProfile = {
  id: "norvo-suite",
  productName: buildProfile.productName,
  identifier: buildProfile.identifier,
  get modules() {
    return profileModules;
  },
  defaultModule: null,
  accentColor: null,
};

export function moduleById(id: string, profile: SuiteProfile = ModuleRegistry): ModuleManifest | undefined {
  return profile.modules.find((m) => m.id === id);
}

/** The first module with a route whose path is a plain prefix of the given path. */
export function moduleByRoute(path: string, profile: SuiteProfile = ModuleRegistry): ModuleManifest | undefined {
  return profile.modules.find((m) => m.routes.some((r) => path.startsWith(r.path)));
}

/** The editor a module offers for a watch folder's plan of its media kind, if it offers one. */
export function watchPlanEditor(kind: string): WatchPlanEditor | undefined {
  return registered.find((m) => m.id === kind)?.watchPlanEditor;
}

export function hasDefaultModule(profile: SuiteProfile = ModuleRegistry): boolean {
  return profile.defaultModule !== null;
}

const PRODUCT_DEFAULTS: Record<string, boolean> = { cleanup: false };

/** The stored switch when it is a boolean, else the product's default (on, except the catalog). */
export function isProductEnabled(id: string, store: SettingsStore = settingsStore()): boolean {
  const stored = store.get<unknown>(SHELL_NAMESPACE, `product-enabled.${id}`, undefined);
  return typeof stored === "boolean" ? stored : (PRODUCT_DEFAULTS[id] ?? true);
}

export function setProductEnabled(id: string, on: boolean, store: SettingsStore = settingsStore()): void {
  store.set(SHELL_NAMESPACE, `product-enabled.${id}`, on);
}

export const isWatchdogEnabled = (store?: SettingsStore): boolean => isProductEnabled("watchdog", store);
export const setWatchdogEnabled = (on: boolean, store?: SettingsStore): void => setProductEnabled("watchdog", on, store);

/** Whether a module is offered at all (sidebar, launcher, settings tab, routes). */
export function isProductAvailable(id: string, store?: SettingsStore): boolean {
  return isProductEnabled(id, store);
}

export function availableModules(profile: SuiteProfile = ModuleRegistry, store?: SettingsStore): ModuleManifest[] {
  return profile.modules.filter((m) => isProductAvailable(m.id, store));
}
