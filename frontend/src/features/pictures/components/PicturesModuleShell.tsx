import { ModulePlaceholder, type ModuleScreenProps } from "../../../components/ModulePlaceholder";
import { usePlaceholderExplorerBinding } from "../../explorer-convert/placeholderBindings";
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
  // File-manager requests for pictures get the module's plain answer until
  // the wizard reports a file-manager job's start as soon as it is under way.
  usePlaceholderExplorerBinding("pictures");
  const operation = WIZARD_ROUTES[path];
  if (operation) {
    const controller = operation === "compress" ? compress : operation === "optimize-web" ? web : convert;
    return <PictureConvertScreen key={operation} controller={controller} writableFormats={writable} navigate={navigate} />;
  }
  if (path.startsWith("/pictures/icons")) return <IconMakerScreen navigate={navigate} />;
  return <ModulePlaceholder title="Norvo Picture" path={path} />;
}
