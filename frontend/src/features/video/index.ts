import { createElement } from "react";
import { VideoSettingsScreen } from "./components/VideoSettingsScreen";

export { VideoModuleShell } from "./components/VideoModuleShell";

export function VideoSettingsPanel() {
  return createElement(VideoSettingsScreen, {});
}
