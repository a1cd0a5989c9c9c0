import { ModulePlaceholder, type ModuleScreenProps } from "../../../components/ModulePlaceholder";
import { useCallback } from "react";
import { useExplorerConvertBinding } from "../../explorer-convert";
import type { PictureOperation } from "../api/pictureSidecarApi";
import { pictureApi, usePictureConvertController, useWritablePictureFormats } from "../controller/usePictureConvertController";
import { usePictureSettings } from "../model/usePictureSettings";
import { IconMakerScreen } from "../icon-maker";
import { PictureConvertScreen } from "./PictureConvertScreen";

const WIZARD_ROUTES: Readonly<Record<string, PictureOperation>> = {
  "/pictures/convert": "convert",
  "/pictures/compress": "compress",
  "/pictures/optimize-web": "optimize-web",
};

/**
 * The picture module's screen on every picture route. The controllers and
 * the file-manager binding live here rather than in the wizard, so a run
 * carries on while another picture screen is shown.
 */
export function PicturesModuleShell({ path, navigate }: ModuleScreenProps) {
  const api = pictureApi();
  const { settings } = usePictureSettings();
  const writable = useWritablePictureFormats(api);
  const convert = usePictureConvertController("convert", settings, api);
  const compress = usePictureConvertController("compress", settings, api);
  const web = usePictureConvertController("optimize-web", settings, api);
  // File-manager jobs run on the convert wizard; a run on any of the three
  // picture wizards keeps the next job waiting.
  const busy = useCallback(() => convert.isExplorerBusy() || compress.isExplorerBusy() || web.isExplorerBusy(), [convert, compress, web]);
  useExplorerConvertBinding("pictures", busy, convert.startExplorerJob);
  const operation = WIZARD_ROUTES[path];
  if (operation) {
    const controller = operation === "compress" ? compress : operation === "optimize-web" ? web : convert;
    return <PictureConvertScreen key={operation} controller={controller} writableFormats={writable} navigate={navigate} />;
  }
  if (path.startsWith("/pictures/icons")) return <IconMakerScreen navigate={navigate} />;
  return <ModulePlaceholder title="Norvo Picture" path={path} />;
}
