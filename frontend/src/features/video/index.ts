import { createElement } from "react";
import { ModulePlaceholder, SettingsPanelPlaceholder, type ModuleScreenProps } from "../../components/ModulePlaceholder";

// The module's screens arrive with their own work; until then every route of
// the module shows a plain placeholder so navigation works end to end.
export function VideoModuleShell({ path }: ModuleScreenProps) {
  return createElement(ModulePlaceholder, { title: "Norvo Video", path });
}

export function VideoSettingsPanel() {
  return createElement(SettingsPanelPlaceholder, { title: "Norvo Video" });
}
