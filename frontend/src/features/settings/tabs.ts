import { sessionStore, type KeyValueStorage } from "../../platform/storage";
import type { ModuleManifest } from "../registry";

export const GENERAL_TAB = "__general__";
export const APPEARANCE_TAB = "__appearance__";
export const DEV_MODE_TAB = "__dev-mode";

/** Session storage key of the selected tab; it lives as long as the app runs. */
export const ACTIVE_TAB_KEY = "norvo-suite.settings.active-module.v1";

export interface TabLayout {
  /** Modules with their own tab, in profile order: none unless two or more have a panel. */
  moduleTabs: ModuleManifest[];
  /** The one module whose panel sits under the General cards, when only one has a panel. */
  generalPanelModule: ModuleManifest | undefined;
  devBuild: boolean;
}

/**
 * Where the module panels go: the available modules with a settings panel
 * get a tab each when there are at least two of them; a single one is shown
 * under the General cards instead.
 */
export function tabLayout(modules: readonly ModuleManifest[], isAvailable: (id: string) => boolean, devBuild: boolean): TabLayout {
  const withPanel = modules.filter((module) => module.settingsPanel !== undefined && isAvailable(module.id));
  return {
    moduleTabs: withPanel.length >= 2 ? withPanel : [],
    generalPanelModule: withPanel.length === 1 ? withPanel[0] : undefined,
    devBuild,
  };
}

export function isShownTab(id: string, layout: TabLayout): boolean {
  if (id === GENERAL_TAB || id === APPEARANCE_TAB) return true;
  if (id === DEV_MODE_TAB) return layout.devBuild;
  return layout.moduleTabs.some((module) => module.id === id);
}

/** The tab's short name in element ids: "settings-tab-<name>" and "settings-panel-<name>". */
export function tabName(id: string): string {
  if (id === GENERAL_TAB) return "general";
  if (id === APPEARANCE_TAB) return "appearance";
  if (id === DEV_MODE_TAB) return "dev-mode";
  return id;
}

/** The tab the screen opens on: the stored one while it is shown, else General. */
export function initialTab(layout: TabLayout, storage: KeyValueStorage = sessionStore()): string {
  let stored: string | null = null;
  try {
    stored = storage.getItem(ACTIVE_TAB_KEY);
  } catch {
    // Without session storage the screen simply starts on General.
  }
  return stored !== null && isShownTab(stored, layout) ? stored : GENERAL_TAB;
}

export function storeTab(id: string, storage: KeyValueStorage = sessionStore()): void {
  try {
    storage.setItem(ACTIVE_TAB_KEY, id);
  } catch {
    // Remembering the tab is a convenience; a failure changes nothing else.
  }
}
