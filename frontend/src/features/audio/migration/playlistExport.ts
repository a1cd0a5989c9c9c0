import type { KeyValueStorage } from "../../../platform/storage";
import type { AudioReply } from "../../sidecar";
import { DESKTOP_APP_REQUIRED_MESSAGE } from "../../sidecar";
import { MIGRATION_HANDOFF_KEY, MIGRATION_SESSION_KEY, migrationStorage } from "../model/migrationHandoff";
import { readMigrationSession } from "./libraryMigration";

export const RESULT_WINDOW_ROWS = 500;

interface ResultRowLike {
  inputFile?: string;
  outputFile?: string | null;
  status?: string;
}

export interface PlaylistExportClient {
  getConversionResultWindow<T = unknown>(payload?: unknown): Promise<T>;
  exportMigrationPlaylists<T = unknown>(payload?: unknown): Promise<T>;
}

export interface FinishedRun {
  resultId?: string;
  dryRun?: boolean;
}

/** Whether the results screen offers the playlist export: a real run of a migration with a converted file among the loaded rows. */
export function canExportMigrationPlaylists(run: FinishedRun | null | undefined, loadedRows: readonly ResultRowLike[], storage?: KeyValueStorage): boolean {
  if (!run || run.dryRun === true) return false;
  if (!loadedRows.some((row) => row.status === "completed" && Boolean(row.outputFile))) return false;
  return readMigrationSession(storage ?? migrationStorage()) !== null;
}

function addCompleted(map: Record<string, string>, rows: readonly ResultRowLike[]): void {
  for (const row of rows) {
    if (row.status === "completed" && row.inputFile && row.outputFile) map[row.inputFile] = row.outputFile;
  }
}

/**
 * The converted file of every input of the run: the loaded rows first, then,
 * when the run has more rows than loaded, every further result window until
 * no more rows come.
 */
export async function outputByInputFile(
  client: Pick<PlaylistExportClient, "getConversionResultWindow">,
  run: FinishedRun,
  loadedRows: readonly ResultRowLike[],
  hasMore: boolean,
): Promise<Record<string, string>> {
  const map: Record<string, string> = {};
  addCompleted(map, loadedRows);
  let offset = loadedRows.length;
  let more = hasMore && typeof run.resultId === "string";
  while (more) {
    const page = await client.getConversionResultWindow<Partial<AudioReply<"get_conversion_result_window">>>({
      resultId: run.resultId,
      offset,
      limit: RESULT_WINDOW_ROWS,
    });
    const rows = Array.isArray(page?.rows) ? page.rows : [];
    addCompleted(map, rows);
    offset += rows.length;
    more = rows.length > 0 && page?.hasMore === true;
  }
  return map;
}

/**
 * Writes the library's playlists for the converted files; on success the
 * migration's session and hand-off are done with and removed. Throws the
 * sentence to show when it cannot.
 */
export async function exportMigrationPlaylists(options: {
  client: PlaylistExportClient | null;
  run: FinishedRun | null | undefined;
  loadedRows: readonly ResultRowLike[];
  hasMore: boolean;
  outputFolder: string;
  storage?: KeyValueStorage;
}): Promise<AudioReply<"export_migration_playlists">> {
  const storage = options.storage ?? migrationStorage();
  if (!options.client) throw new Error(DESKTOP_APP_REQUIRED_MESSAGE);
  const session = readMigrationSession(storage);
  const folder = options.outputFolder.trim();
  if (!session || !options.run || !folder) throw new Error("The library migration is no longer available. Run it again to export its playlists.");
  const outputs = await outputByInputFile(options.client, options.run, options.loadedRows, options.hasMore);
  const answer = await options.client.exportMigrationPlaylists<AudioReply<"export_migration_playlists">>({
    model: session.model,
    matches: session.matches,
    outputByInputFile: outputs,
    playlistOutputDir: folder,
    writeLibraryArtifacts: true,
  });
  storage.removeItem(MIGRATION_SESSION_KEY);
  storage.removeItem(MIGRATION_HANDOFF_KEY);
  return answer;
}
