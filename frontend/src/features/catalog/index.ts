import { createElement } from "react";
import { ModulePlaceholder, SettingsPanelPlaceholder, type ModuleScreenProps } from "../../components/ModulePlaceholder";

// The module's screens arrive with their own work; until then every route of
// the module shows a plain placeholder so navigation works end to end.
export function CleanupModuleShell({ path }: ModuleScreenProps) {
  return createElement(ModulePlaceholder, { title: "Norvo Catalog", path });
}

export function CleanupSettingsPanel() {
  return createElement(SettingsPanelPlaceholder, { title: "Norvo Catalog" });
}
