import { createElement } from "react";
import { PictureSettingsScreen } from "./components/PictureSettingsScreen";

export { PicturesModuleShell } from "./components/PicturesModuleShell";

export function PicturesSettingsPanel() {
  return createElement(PictureSettingsScreen, {});
}
