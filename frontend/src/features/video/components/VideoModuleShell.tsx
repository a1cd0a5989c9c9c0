import type { ModuleScreenProps } from "../../../components/ModulePlaceholder";
import { useExplorerConvertBinding } from "../../explorer-convert";
import type { VideoOperation } from "../api/videoSidecarApi";
import { useVideoCapabilities, useVideoConvertController, videoApi } from "../controller/useVideoConvertController";
import { useVideoSettings } from "../model/useVideoSettings";
import { VideoToolsScreen } from "../tools/VideoToolsScreen";
import { VideoConvertScreen } from "./VideoConvertScreen";

export function videoRouteOperation(path: string): VideoOperation {
  return path.startsWith("/video/compress") ? "compress" : "convert";
}

/**
 * The video module's screen on every video route. The convert controller and
 * its file-manager binding live here rather than in the wizard, so a run or a
 * file-manager job carries on while the tools are shown.
 */
export function VideoModuleShell({ path, navigate }: ModuleScreenProps) {
  const api = videoApi();
  const { settings } = useVideoSettings();
  const operation = videoRouteOperation(path);
  const controller = useVideoConvertController(operation, settings, api);
  const capabilities = useVideoCapabilities(api);
  useExplorerConvertBinding("video", controller.isExplorerBusy, controller.startExplorerJob);
  if (path.startsWith("/video/tools")) return <VideoToolsScreen api={api} />;
  return (
    <div className="contents" data-module-accent="video">
      <VideoConvertScreen key={operation} controller={controller} capabilities={capabilities} navigate={navigate} />
    </div>
  );
}
