import { useMemo, useRef } from "react";
import { isDesktopApp } from "../../../platform/bridge";
import { openPathDialog } from "../../convert-wizard";
import { useAudioSidecar } from "../../sidecar";
import { LibraryMigrationController, type MigrationDialogs } from "./libraryMigration";

const DIALOGS: MigrationDialogs = {
  async pickExportFile() {
    const [path] = await openPathDialog({
      memoryKey: "audio.migrate-library.export-file",
      title: "Choose iTunes Library.xml",
      filters: [{ name: "iTunes library export", extensions: ["xml"] }],
    });
    return path ?? null;
  },
  async pickMediaFolder() {
    const [path] = await openPathDialog({ memoryKey: "audio.migrate-library.media-root", title: "Choose music folder", directory: true });
    return path ?? null;
  },
};

/** The migration's controller, made once for the audio module shell's life so its state outlives a visit to another audio screen. */
export function useLibraryMigration(navigate: (path: string) => void): LibraryMigrationController {
  const { client } = useAudioSidecar();
  const clientRef = useRef(client);
  clientRef.current = client;
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  return useMemo(
    () =>
      new LibraryMigrationController({
        getClient: () => (isDesktopApp() ? (clientRef.current ?? null) : null),
        dialogs: DIALOGS,
        navigate: (path) => navigateRef.current(path),
      }),
    [],
  );
}
