import { createElement } from "react";
import { usePlaceholderExplorerBinding } from "../explorer-convert/placeholderBindings";
import { ModulePlaceholder, type ModuleScreenProps } from "../../components/ModulePlaceholder";
import { VideoSettingsScreen } from "./components/VideoSettingsScreen";

// The module's wizard and tools screens arrive with their own work; until
// then every route of the module shows a plain placeholder so navigation
// works end to end.
export function VideoModuleShell({ path }: ModuleScreenProps) {
  usePlaceholderExplorerBinding("video");
  return createElement(ModulePlaceholder, { title: "Norvo Video", path });
}

export function VideoSettingsPanel() {
  return createElement(VideoSettingsScreen, {});
}
