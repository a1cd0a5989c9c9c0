import { describe, expect, it, vi } from "vitest";
import { memoryStore, type KeyValueStorage } from "../../../platform/storage";
import { audioMethodAnswer } from "../../../test/audioContract";
import { SAMPLE_REPLIES } from "../../../test/audioReplies";
import { MIGRATION_HANDOFF_KEY, MIGRATION_SESSION_KEY, migrationStorage, takeMigrationHandoff } from "../model/migrationHandoff";
import { LibraryMigrationController, NO_MATCHED_FILES, readMigrationSession, WRONG_DROP, type MigrationClient } from "./libraryMigration";

const MODEL = SAMPLE_REPLIES.parse_library_export;

function fakeClient(overrides: Partial<Record<keyof MigrationClient, (payload: unknown) => unknown>> = {}) {
  const calls: { method: string; payload: unknown }[] = [];
  const answer = (method: keyof MigrationClient, fallback: unknown) =>
    vi.fn(async (payload: unknown) => {
      calls.push({ method, payload });
      return audioMethodAnswer(method, overrides[method] ? overrides[method](payload) : fallback);
    });
  const client = {
    parseLibraryExport: answer("parseLibraryExport", MODEL),
    matchLibraryTracks: answer("matchLibraryTracks", SAMPLE_REPLIES.match_library_tracks),
    planLibraryMigration: answer("planLibraryMigration", SAMPLE_REPLIES.plan_library_migration),
  } as unknown as MigrationClient;
  return { client, calls };
}

function setup(options: { client?: MigrationClient | null; storage?: KeyValueStorage; mediaFolder?: string } = {}) {
  const navigate = vi.fn();
  const storage = options.storage ?? memoryStore();
  const client = options.client === undefined ? fakeClient().client : options.client;
  const controller = new LibraryMigrationController({
    getClient: () => client,
    dialogs: { pickExportFile: async () => "/home/ana/Library.xml", pickMediaFolder: async () => options.mediaFolder ?? "/media/music" },
    navigate,
    storage: () => storage,
  });
  return { controller, navigate, storage };
}

describe("library migration import step", () => {
  it.each([
    ["/home/ana/Library.XML", "/home/ana/Library.XML"],
    ["  /home/ana/Library.xml  ", "/home/ana/Library.xml"],
    ["Library.xml", "Library.xml"],
  ])("accepts the dropped export %j", (dropped, kept) => {
    const { controller } = setup();
    controller.dropPaths([dropped]);
    expect(controller.get().exportPath).toBe(kept);
    expect(controller.get().dropNote).toBe("");
  });

  it("refuses a drop without an XML file and keeps the path chosen before", () => {
    const { controller } = setup();
    controller.dropPaths(["/home/ana/Library.xml"]);
    controller.dropPaths(["/home/ana/Library.txt", "/home/ana/xml"]);
    expect(controller.get().dropNote).toBe(WRONG_DROP);
    expect(controller.get().exportPath).toBe("/home/ana/Library.xml");
  });

  it("takes the first XML file of a drop of several", () => {
    const { controller } = setup();
    controller.dropPaths(["/a/notes.txt", "/a/First.xml", "/a/Second.xml"]);
    expect(controller.get().exportPath).toBe("/a/First.xml");
  });

  it("says the desktop app is needed outside it, and that an export is needed first", async () => {
    const outside = setup({ client: null }).controller;
    await outside.chooseExport();
    expect(outside.get().error).toBe("Library migration requires the desktop app.");
    const { controller } = setup();
    await controller.readExport();
    expect(controller.get().error).toBe("Choose a Library.xml export first.");
    expect(controller.get().step).toBe("import");
  });

  it("shows a refused export in the module's words and stays on the step", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { client } = fakeClient({
      parseLibraryExport: () => {
        throw new Error("The library export declares XML entities; library exports never do, so it was not read.");
      },
    });
    const { controller } = setup({ client });
    controller.dropPaths(["/home/ana/bomb.xml"]);
    await controller.readExport();
    expect(controller.get().step).toBe("import");
    expect(controller.get().error).toContain("declares XML entities");
    expect(controller.get().busy).toBe(false);
    expect(log).toHaveBeenCalledWith("[norvo-suite:migrate-parse]", expect.stringContaining("declares XML entities"), expect.any(String));
    log.mockRestore();
  });
});

describe("library migration match and review", () => {
  it("lists a media folder added twice once", async () => {
    const { controller } = setup({ mediaFolder: "/media/music" });
    await controller.chooseMediaRoot();
    await controller.chooseMediaRoot();
    controller.addMediaRoot("/media/music/");
    controller.addMediaRoot("/media/other");
    expect(controller.get().mediaRoots).toEqual(["/media/music", "/media/other"]);
  });

  it("reads, matches, plans and hands the matched files to Convert with the session", async () => {
    const { client, calls } = fakeClient();
    const { controller, navigate, storage } = setup({ client });
    await controller.chooseExport();
    await controller.readExport();
    expect(controller.get().step).toBe("match");
    controller.addMediaRoot("/media/music");
    await controller.match();
    expect(controller.get().step).toBe("report");
    expect(calls.map((call) => call.method)).toEqual(["parseLibraryExport", "matchLibraryTracks", "planLibraryMigration"]);
    expect(calls[1]?.payload).toEqual({ model: MODEL, mediaRoots: ["/media/music"] });
    expect(calls[2]?.payload).toEqual({ matches: SAMPLE_REPLIES.match_library_tracks.matches, outputFormat: "mp3" });
    controller.sendToConvert();
    expect(navigate).toHaveBeenCalledWith("/audio/convert");
    expect(readMigrationSession(storage)).toEqual({ model: MODEL, matches: SAMPLE_REPLIES.match_library_tracks.matches, outputFormat: "mp3" });
    expect(takeMigrationHandoff(storage)).toEqual(["/home/ana/Music/a.flac"]);
  });

  it("refuses to send without a report or without a matched file", async () => {
    const { controller, navigate } = setup();
    controller.sendToConvert();
    expect(controller.get().error).toBe("Run match report before sending to Convert.");
    const unmatched = { ...SAMPLE_REPLIES.match_library_tracks.matches[0], confidence: "none", inputFile: null, unresolvedReason: "No file named \"a.flac\"." };
    const { client } = fakeClient({ matchLibraryTracks: () => ({ matches: [unmatched], matchedCount: 0, unmatchedCount: 1 }) });
    const second = setup({ client });
    second.controller.dropPaths(["/home/ana/Library.xml"]);
    await second.controller.readExport();
    await second.controller.match();
    second.controller.sendToConvert();
    expect(second.controller.get().error).toBe(NO_MATCHED_FILES);
    expect(navigate).not.toHaveBeenCalled();
    expect(second.navigate).not.toHaveBeenCalled();
  });
});

describe("migration session storage", () => {
  it.each([
    ["not JSON", "{model"],
    ["not an object", "[1,2]"],
    ["without matches", JSON.stringify({ model: MODEL, outputFormat: "mp3" })],
    ["with a text for a model", JSON.stringify({ model: "x", matches: [], outputFormat: "mp3" })],
    ["without an output format", JSON.stringify({ model: MODEL, matches: [] })],
  ])("ignores a stored session %s", (_name, stored) => {
    expect(readMigrationSession(memoryStore({ [MIGRATION_SESSION_KEY]: stored }))).toBeNull();
  });

  it("keeps the session and hand-off in memory when session storage refuses them", () => {
    const full: KeyValueStorage = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      },
      removeItem: () => {},
    };
    const storage = migrationStorage(full);
    const session = JSON.stringify({ model: MODEL, matches: [], outputFormat: "mp3" });
    storage.setItem(MIGRATION_SESSION_KEY, session);
    storage.setItem(MIGRATION_HANDOFF_KEY, JSON.stringify(["/m/a.flac"]));
    // Another reader in this window finds them, and the hand-off is read once.
    expect(readMigrationSession(migrationStorage(full))).not.toBeNull();
    expect(takeMigrationHandoff(migrationStorage(full))).toEqual(["/m/a.flac"]);
    expect(takeMigrationHandoff(migrationStorage(full))).toEqual([]);
    migrationStorage(full).removeItem(MIGRATION_SESSION_KEY);
    expect(readMigrationSession(migrationStorage(full))).toBeNull();
  });
});
