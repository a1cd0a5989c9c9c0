import { createElement } from "react";
import { ModulePlaceholder, SettingsPanelPlaceholder, type ModuleScreenProps } from "../../components/ModulePlaceholder";
import { AudioConvertScreen } from "./components/AudioConvertScreen";

const WIZARD_ROUTES: Record<string, "convert" | "compress"> = { "/audio/convert": "convert", "/audio/compress": "compress" };

// The audio module's screen: the convert wizard on its two routes; the
// module's other tools arrive with their own work and show a placeholder.
export function AudioModuleShell({ path, navigate }: ModuleScreenProps) {
  const operation = WIZARD_ROUTES[path];
  if (operation) return createElement(AudioConvertScreen, { operation, navigate });
  return createElement(ModulePlaceholder, { title: "Norvo Audio", path });
}

export function AudioSettingsPanel() {
  return createElement(SettingsPanelPlaceholder, { title: "Norvo Audio" });
}

export { AudioConvertController, type AudioConvertClient, type AudioOperation } from "./controller/AudioConvertController";
export { AUDIO_FORMAT_CARDS } from "./components/AudioConvertScreen";
export * from "./model/convertSettings";
export * from "./model/findings";
export * from "./model/inputFormats";
export * from "./model/requests";
export * from "./model/resultWording";
export * from "./model/siblings";
