import type { FlowStore } from "../jobs";
import type { ComponentType } from "react";
import type { LucideIcon } from "lucide-react";
import type { ModuleScreenProps } from "../../components/ModulePlaceholder";

export type { ModuleScreenProps };

export type ModuleId = "audio" | "pictures" | "video" | "cleanup";

/** Loads a module's code on first use. */
export type ScreenLoader = () => Promise<ComponentType<ModuleScreenProps>>;
export type PanelLoader = () => Promise<ComponentType>;
/** Loads the function that carries on, in a new page, a run of the module's convert flow begun before a reload. */
export type RunResumeLoader = () => Promise<(flow: FlowStore) => Promise<unknown>>;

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
  /** Carries on a run of the flow "<id>.convert" that a reload cut off; a module without one starts its flows afresh. */
  resumeRun?: RunResumeLoader;
}

export interface SuiteProfile {
  id: string;
  productName: string;
  identifier: string;
  modules: ModuleManifest[];
  defaultModule: ModuleId | null;
  accentColor: string | null;
}
