import { createElement } from "react";
import { VideoSettingsScreen } from "./components/VideoSettingsScreen";

export { VideoModuleShell } from "./components/VideoModuleShell";
export { resumeVideoRun } from "./controller/useVideoConvertController";

export function VideoSettingsPanel() {
  return createElement(VideoSettingsScreen, {});
}

// The target editor, for plans kept outside the video screens.
export { VideoTargetPanel } from "./components/VideoTargetPanel";
export type { VideoTarget } from "./model/targets";
