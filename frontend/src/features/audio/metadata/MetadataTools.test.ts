import { describe, expect, it, vi } from "vitest";
import type { AudioMetadataSettings } from "../model/metadataSettings";
import { MetadataTools } from "./MetadataTools";
import { error, fakeModule, files, row, setup, status, type Fake } from "./testClient";

describe("the lookup tools", () => {
  async function toolsOn(fake: Fake, list: { path: string; tags: Record<string, string> }[], credentials: AudioMetadataSettings = { defaultBackupOnInPlaceWrites: false }) {
    const { controller } = setup(fake);
    await controller.loadFromFiles(list.map((f) => f.path));
    // The scan's progress arrives with the first window.
    await controller.ensureWindow(0, 0);
    return { controller, tools: new MetadataTools(controller, { pickArtFile: async () => null, pickArtFolder: async () => null }, () => credentials) };
  }

  it("sends the person's AcoustID key and MusicBrainz user agent from the settings with every lookup", async () => {
    const list = [{ path: "/m/a.flac", tags: { albumartist: "Band", album: "LP" } }];
    const fake = fakeModule(list, { lookupMusicBrainz: () => ({ matches: [] }) });
    const { tools } = await toolsOn(fake, list, { acoustIdApiKey: "k3y", musicBrainzUserAgent: "Me/1.0 (me@example.org)", defaultBackupOnInPlaceWrites: false });
    await tools.lookUpSelected();
    await tools.searchByText("Band LP", "", "");
    await tools.searchByText("", "Band", "LP");
    await tools.identifySelected();
    expect(fake.lookupMusicBrainz.mock.calls.map(([p]) => p.userAgent)).toEqual(Array(3).fill("Me/1.0 (me@example.org)"));
    expect(fake.fingerprintAcoustId.mock.calls[0]![0]).toMatchObject({ apiKey: "k3y", userAgent: "Me/1.0 (me@example.org)", files: ["/m/a.flac"] });
  });

  it("leaves the user agent to the module when the settings name none", async () => {
    const list = [{ path: "/m/a.flac", tags: { albumartist: "Band", album: "LP" } }];
    const fake = fakeModule(list, { lookupMusicBrainz: () => ({ matches: [] }) });
    const { tools } = await toolsOn(fake, list);
    await tools.searchByText("Band LP", "", "");
    await tools.identifySelected();
    expect(fake.lookupMusicBrainz.mock.calls[0]![0]).toEqual({ query: "Band LP", limit: 10, allowOnline: true });
    expect(fake.fingerprintAcoustId.mock.calls[0]![0]).not.toHaveProperty("userAgent");
    expect(fake.fingerprintAcoustId.mock.calls[0]![0]).not.toHaveProperty("apiKey");
  });

  it("groups the selection into searches by artist and album, or by the file name", async () => {
    const list: { path: string; tags: Record<string, string> }[] = [
      { path: "/m/a.flac", tags: { albumartist: "Band", album: "LP" } },
      { path: "/m/b.flac", tags: { artist: "band", album: "lp" } },
      { path: "/m/07_Some_Song.flac", tags: {} },
    ];
    const fake = fakeModule(list, { lookupMusicBrainz: () => ({ matches: [{ releaseId: "r1", title: "LP", artist: "Band", trackCount: 9 }] }) });
    const { controller, tools } = await toolsOn(fake, list);
    await tools.lookUpSelected();
    expect(fake.lookupMusicBrainz.mock.calls.map(([p]) => p)).toEqual([
      { artist: "Band", release: "LP", limit: 10, allowOnline: true },
      { query: "Some Song", limit: 10, allowOnline: true },
    ]);
    expect(tools.searches.map((s) => [s.files.length, s.status])).toEqual([
      [2, "1 matches"],
      [1, "1 matches"],
    ]);
    expect(status(controller)).toBe("Looked up 2 of 2 searches for 3 selected files.");

    tools.queueRelease(tools.searches[0]!, tools.searches[0]!.matches[0]!);
    // The first file already carries those tags, so only the second gets edits.
    expect(controller.overlay).toEqual({ "/m/b.flac": { album: "LP", albumartist: "Band" } });
    expect(tools.queued).toBe(true);
    expect(status(controller)).toBe("Queued tag changes for 2 selected file(s). Review changes before saving; nothing has been written.");
  });

  it("sends 60 files for identification as 25, 25 and 10", async () => {
    const list = files(60);
    const fake = fakeModule(list);
    const { controller, tools } = await toolsOn(fake, list);
    await tools.identifySelected();
    expect(fake.fingerprintAcoustId.mock.calls.map(([p]) => (p.files as string[]).length)).toEqual([25, 25, 10]);
    expect(tools.identified).toHaveLength(60);
    expect(status(controller)).toBe("Identified 0 file(s).");
  });

  it("stops identification at an answer naming a file outside its batch", async () => {
    const list = files(30);
    const fake = fakeModule(list, { fingerprintAcoustId: () => ({ rows: [{ inputFile: "/etc/passwd", status: "matched", title: "x", artist: "y", detail: "" }] }) });
    const { controller, tools } = await toolsOn(fake, list);
    await tools.identifySelected();
    expect(error(controller)).toBe("Audio identification returned a file outside the selection. No matches were queued.");
    expect(fake.fingerprintAcoustId).toHaveBeenCalledTimes(1);
    expect(tools.identified).toEqual([]);
    expect(controller.overlay).toEqual({});
  });

  it("a cancel after two of five searches keeps those two and ignores later answers", async () => {
    const list = files(5, (i) => ({ artist: `Artist ${i}`, album: "LP" }));
    const answers: ((value: unknown) => void)[] = [];
    const fake = fakeModule(list, { lookupMusicBrainz: () => new Promise((resolve) => answers.push(resolve)) });
    const { controller, tools } = await toolsOn(fake, list);
    const run = tools.lookUpSelected();
    for (let i = 0; i < 2; i += 1) {
      await vi.waitFor(() => expect(answers).toHaveLength(i + 1));
      answers[i]!({ matches: [] });
    }
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    tools.cancelLookup();
    answers[2]!({ matches: [] });
    await run;
    expect(tools.searches).toHaveLength(2);
    expect(status(controller)).toBe("Lookup cancelled. Completed matches are retained.");
    expect(tools.busy).toBeNull();
  });

  it.each([
    [
      "the scan still runs",
      { getTagWindow: () => ({ sessionId: "tags-1", rows: [], scanned: 0, total: 1, visibleTotal: 1 }) },
      "Wait for the tag scan to finish before looking up selected files.",
    ],
    [
      "a selected file could not be read",
      { getTagWindow: () => ({ sessionId: "tags-1", rows: [row(0, "/m/00.flac", {}, "error")], scanned: 1, total: 1, visibleTotal: 1 }) },
      "Could not read tags for a selected file. Resolve the scan error before lookup.",
    ],
    [
      "the collection changed",
      {
        getTagWindow: (() => {
          let calls = 0;
          return () => {
            calls += 1;
            const total = calls === 1 ? 1 : 2;
            return { sessionId: "tags-1", rows: [row(0, "/m/00.flac")], scanned: total, total, visibleTotal: total };
          };
        })(),
      },
      "The file collection changed. Select the files again and retry.",
    ],
  ])("refuses to look up while %s", async (_name, overrides, text) => {
    const list = files(1);
    const fake = fakeModule(list, overrides);
    const { controller, tools } = await toolsOn(fake, list);
    await tools.lookUpSelected();
    expect(error(controller)).toBe(text);
    expect(fake.lookupMusicBrainz).not.toHaveBeenCalled();
  });
});
