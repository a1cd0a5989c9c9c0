import { createElement } from "react";
import { PictureSettingsScreen } from "./components/PictureSettingsScreen";

export { PicturesModuleShell } from "./components/PicturesModuleShell";
export { resumePictureRun } from "./controller/usePictureConvertController";

export function PicturesSettingsPanel() {
  return createElement(PictureSettingsScreen, {});
}

// The output options panel, for plans kept outside the picture screens.
export { PictureOutputPanel, type PictureOutputOptions } from "./components/PictureOutputPanel";
export type { PictureResize } from "./model/requests";
export { pictureOutputFormats, type PictureEncoding } from "./model/formats";
