import { useState } from "react";
import { userErrorMessage } from "../../sidecar";
import type { AudioConvertController } from "../controller/AudioConvertController";
import { canExportMigrationPlaylists, exportMigrationPlaylists, type FinishedRun, type PlaylistExportClient } from "./playlistExport";

/** The results screen's "Export library playlists" for a run that converted a library migration's files. */
export function useMigrationPlaylistExport(controller: AudioConvertController, client: PlaylistExportClient | null, run: FinishedRun | null, outputFolder: string) {
  const [exporting, setExporting] = useState(false);
  const [note, setNote] = useState("");
  const local = controller.local;
  const run_ = async () => {
    setExporting(true);
    setNote("");
    try {
      const answer = await exportMigrationPlaylists({ client, run, loadedRows: local.resultRows, hasMore: local.resultHasMore, outputFolder });
      setNote(`Library playlists exported: ${answer.writtenCount}.`);
    } catch (error) {
      controller.setFlow({ runtimeError: userErrorMessage(error, "migrate-export") });
    } finally {
      setExporting(false);
    }
  };
  return {
    canExport: exporting || canExportMigrationPlaylists(run, local.resultRows),
    isExporting: exporting,
    onExport: () => void run_(),
    note,
  };
}
