import type { ComponentType } from "react";
import type { LucideIcon } from "lucide-react";
import type { ModuleScreenProps } from "../../components/ModulePlaceholder";

export type { ModuleScreenProps };

export type ModuleId = "audio" | "pictures" | "video" | "cleanup";

/** Loads a module's code on first use. */
export type ScreenLoader = () => Promise<ComponentType<ModuleScreenProps>>;
export type PanelLoader = () => Promise<ComponentType>;

/** A watch folder's output plan as the watch stores it: the module's own request settings. */
export type WatchPlanSettings = Record<string, unknown>;

export interface WatchPlanEditorProps {
  plan: WatchPlanSettings;
  onChange: (plan: WatchPlanSettings) => void;
}

/**
 * A module's editor of a watch folder's plan for its media kind. The watch
 * screen shows it as soon as the watch is opened, so it is handed over ready
 * rather than loaded with the module's screens.
 */
export type WatchPlanEditor = ComponentType<WatchPlanEditorProps>;

export interface ModuleRoute {
  path: string;
  /** English label; the shell translates the paths it knows. */
  label: string;
  icon: LucideIcon;
  component: ScreenLoader;
  hiddenFromSidebar?: boolean;
  activePrefixes?: string[];
}

export interface SidecarSpec {
  binaryName: string;
  protocolVersion: number;
  bootArgs: string[];
}

export interface ModuleManifest {
  id: ModuleId;
  displayName: string;
  shortName: string;
  navSticker?: "free beta" | "free alpha";
  accentColor: string;
  icon: LucideIcon;
  tagline: string;
  sidecar: SidecarSpec;
  routes: ModuleRoute[];
  defaultRoute: string;
  /** Loads the module's settings panel on first display; a module without one has no settings tab. */
  settingsPanel?: PanelLoader;
  /** Edits a watch folder's plan for this module's media; a module without one cannot be watched for. */
  watchPlanEditor?: WatchPlanEditor;
}

export interface SuiteProfile {
  id: string;
  productName: string;
  identifier: string;
  modules: ModuleManifest[];
  defaultModule: ModuleId | null;
  accentColor: string | null;
}
