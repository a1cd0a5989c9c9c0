import { ModulePlaceholder, type ModuleScreenProps } from "../../../components/ModulePlaceholder";
import { useExplorerConvertBinding } from "../../explorer-convert";
import type { AudioOperation } from "../controller/AudioConvertController";
import { useAudioConvertController } from "../controller/useAudioConvertController";
import { useNamedPresetListener, useRememberRecentAudioItems } from "../controller/useShellListeners";
import { useMetadataController } from "../metadata/useMetadataController";
import { AudioConvertScreen } from "./AudioConvertScreen";
import { QualityGuideScreen } from "./QualityGuideScreen";
import { LibraryMigrationScreen } from "../migration/LibraryMigrationScreen";
import { useLibraryMigration } from "../migration/useLibraryMigration";
import { MetadataScreen } from "./metadata/MetadataScreen";
import { RipCdScreen } from "./RipCdScreen";

const WIZARD_ROUTES: Readonly<Record<string, AudioOperation>> = { "/audio/convert": "convert", "/audio/compress": "compress" };

/**
 * The audio module's screen on every audio route. The convert controller,
 * its file-manager binding and its listeners live here rather than in the
 * wizard, so a run, a queued file-manager job or an applied preset carries
 * on while the metadata, ripping or migration screens are shown.
 */
export function AudioModuleShell({ path, navigate }: ModuleScreenProps) {
  const routeOperation = WIZARD_ROUTES[path];
  const convert = useAudioConvertController("convert");
  const compress = useAudioConvertController("compress");
  useExplorerConvertBinding("audio", convert.controller.isExplorerBusy, convert.controller.startExplorerJob);
  useNamedPresetListener(convert.controller);
  useRememberRecentAudioItems(convert.controller);
  const migration = useLibraryMigration(navigate);
  const metadata = useMetadataController();
  if (routeOperation) {
    const wizard = routeOperation === "compress" ? compress : convert;
    return <AudioConvertScreen key={routeOperation} operation={routeOperation} navigate={navigate} wizard={wizard} />;
  }
  if (path === "/audio/rip-cd") return <RipCdScreen />;
  if (path === "/audio/quality-guide") return <QualityGuideScreen navigate={navigate} />;
  if (path === "/audio/migrate-library") return <LibraryMigrationScreen controller={migration} navigate={navigate} />;
  if (path === "/audio/metadata") return <MetadataScreen editor={metadata} />;
  return <ModulePlaceholder title="Norvo Audio" path={path} />;
}
