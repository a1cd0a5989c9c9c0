import { createElement } from "react";
import { PictureSettingsScreen } from "./components/PictureSettingsScreen";

export { PicturesModuleShell } from "./components/PicturesModuleShell";

export function PicturesSettingsPanel() {
  return createElement(PictureSettingsScreen, {});
}

// The output options panel, for plans kept outside the picture screens.
export { PictureOutputPanel } from "./components/PictureOutputPanel";
export { pictureOutputFormats, type PictureEncoding } from "./model/formats";
