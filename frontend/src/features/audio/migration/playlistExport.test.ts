import { describe, expect, it, vi } from "vitest";
import { memoryStore } from "../../../platform/storage";
import { audioMethodAnswer } from "../../../test/audioContract";
import { resultRow, SAMPLE_REPLIES } from "../../../test/audioReplies";
import { MIGRATION_HANDOFF_KEY, MIGRATION_SESSION_KEY } from "../model/migrationHandoff";
import { canExportMigrationPlaylists, exportMigrationPlaylists, type PlaylistExportClient } from "./playlistExport";

const RESULT_ID = "result-0011223344556677";
const SESSION = JSON.stringify({ model: SAMPLE_REPLIES.parse_library_export, matches: SAMPLE_REPLIES.match_library_tracks.matches, outputFormat: "mp3" });

function rows(from: number, to: number) {
  return Array.from({ length: to - from }, (_, i) => {
    const n = from + i;
    return resultRow({ id: `row-${n}`, inputFile: `/music/t${n}.wav`, outputFile: `/out/t${n}.mp3`, outputFormat: "mp3", status: n === 7 ? "failed" : "completed" });
  });
}

// The module's result windows of a run of `total` rows, each answer checked
// against the contract.
function fakeClient(total: number) {
  const windows: { offset: number; limit: number }[] = [];
  const exports: Record<string, unknown>[] = [];
  const client: PlaylistExportClient = {
    getConversionResultWindow: vi.fn(async (payload: unknown) => {
      const { offset, limit } = payload as { offset: number; limit: number };
      windows.push({ offset, limit });
      const end = Math.min(total, offset + limit);
      return audioMethodAnswer("getConversionResultWindow", { resultId: RESULT_ID, offset, rows: rows(offset, end), hasMore: end < total, total });
    }) as PlaylistExportClient["getConversionResultWindow"],
    exportMigrationPlaylists: vi.fn(async (payload: unknown) => {
      exports.push(payload as Record<string, unknown>);
      return audioMethodAnswer("exportMigrationPlaylists", SAMPLE_REPLIES.export_migration_playlists);
    }) as PlaylistExportClient["exportMigrationPlaylists"],
  };
  return { client, windows, exports };
}

describe("library playlist export", () => {
  it("maps all inputs of a 1,200-row run of which 500 rows were loaded, then removes the session", async () => {
    const { client, windows, exports } = fakeClient(1200);
    const storage = memoryStore({ [MIGRATION_SESSION_KEY]: SESSION, [MIGRATION_HANDOFF_KEY]: "[]" });
    const answer = await exportMigrationPlaylists({
      client,
      run: { resultId: RESULT_ID, dryRun: false },
      loadedRows: rows(0, 500),
      hasMore: true,
      outputFolder: "  /out  ",
      storage,
    });
    expect(windows).toEqual([
      { offset: 500, limit: 500 },
      { offset: 1000, limit: 500 },
    ]);
    const sent = exports[0]!;
    const map = sent.outputByInputFile as Record<string, string>;
    // Every completed row, the failed one left out.
    expect(Object.keys(map)).toHaveLength(1199);
    expect(map["/music/t1199.wav"]).toBe("/out/t1199.mp3");
    expect(map["/music/t7.wav"]).toBeUndefined();
    expect(sent.playlistOutputDir).toBe("/out");
    expect(sent.writeLibraryArtifacts).toBe(true);
    expect(sent.model).toEqual(SAMPLE_REPLIES.parse_library_export);
    expect(answer.writtenCount).toBe(1);
    expect(storage.getItem(MIGRATION_SESSION_KEY)).toBeNull();
    expect(storage.getItem(MIGRATION_HANDOFF_KEY)).toBeNull();
  });

  it("keeps the session when the export fails", async () => {
    const { client } = fakeClient(3);
    client.exportMigrationPlaylists = vi.fn(async () => {
      throw new Error("Could not save Road.m3u8 in /out.");
    });
    const storage = memoryStore({ [MIGRATION_SESSION_KEY]: SESSION });
    await expect(
      exportMigrationPlaylists({ client, run: { resultId: RESULT_ID }, loadedRows: rows(0, 3), hasMore: false, outputFolder: "/out", storage }),
    ).rejects.toThrow("Could not save Road.m3u8");
    expect(storage.getItem(MIGRATION_SESSION_KEY)).toBe(SESSION);
  });

  it("needs the desktop app, the session and an output folder", async () => {
    const storage = memoryStore({ [MIGRATION_SESSION_KEY]: SESSION });
    const run = { resultId: RESULT_ID };
    await expect(exportMigrationPlaylists({ client: null, run, loadedRows: [], hasMore: false, outputFolder: "/out", storage })).rejects.toThrow(
      "Open this in the Norvo Suite desktop app to use this feature.",
    );
    const { client } = fakeClient(1);
    await expect(exportMigrationPlaylists({ client, run, loadedRows: rows(0, 1), hasMore: false, outputFolder: "  ", storage })).rejects.toThrow(/no longer available/);
    await expect(exportMigrationPlaylists({ client, run, loadedRows: rows(0, 1), hasMore: false, outputFolder: "/out", storage: memoryStore() })).rejects.toThrow(/no longer available/);
  });

  it.each([
    ["a real run with a converted file", { dryRun: false }, rows(0, 2), SESSION, true],
    ["a dry run", { dryRun: true }, rows(0, 2), SESSION, false],
    ["a run without a converted file", { dryRun: false }, rows(7, 8), SESSION, false],
    ["a run after the session ended", { dryRun: false }, rows(0, 2), null, false],
    ["a corrupted session", { dryRun: false }, rows(0, 2), "{not json", false],
  ])("offers the export after %s: %s", (_name, run, loaded, session, offered) => {
    const storage = memoryStore(session === null ? {} : { [MIGRATION_SESSION_KEY]: session });
    expect(canExportMigrationPlaylists(run, loaded, storage)).toBe(offered);
  });
});
