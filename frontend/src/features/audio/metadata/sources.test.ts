import { describe, expect, it } from "vitest";
import { DESKTOP_APP_REQUIRED_MESSAGE } from "../../sidecar";
import { fakeModule, files, setup, status } from "./testClient";

describe("opening a tag session", () => {
  it("opens each file once and says how many repeats it dropped", async () => {
    const fake = fakeModule(files(1));
    const { controller } = setup(fake);
    await controller.loadFromFiles(["/m/00.flac", "/m/00.flac"]);
    expect(fake.openTagSession).toHaveBeenCalledWith({ files: ["/m/00.flac"] });
    expect(status(controller)).toBe("Loaded 1 file(s). Dropped 1 duplicate(s).");
    expect(controller.step).toBe("editor");
  });

  it.each([
    ["no module process", null, ["/m/a.flac"], "errorMessage", DESKTOP_APP_REQUIRED_MESSAGE],
    ["no path at all", fakeModule([]), ["  "], "pickerNote", "No supported audio files found."],
  ])("with %s it does not open", async (_name, fake, paths, key, text) => {
    const { controller } = setup(fake);
    expect(await controller.loadFromFiles(paths)).toBe(false);
    expect(controller.get(key as "errorMessage")).toBe(text);
    expect(controller.step).toBe("pick-files");
  });

  it("a folder without audio leaves a note and opens nothing", async () => {
    const fake = fakeModule([]);
    const { controller, store } = setup(fake, { dialogs: { pickFolder: async () => "/empty" } });
    await controller.pickFolder();
    expect(fake.scanFiles).toHaveBeenCalledWith(expect.objectContaining({ inputPath: "/empty", inputFormats: expect.arrayContaining(["midi", "flac"]) }));
    expect(store.get("pickerNote", "")).toBe("No supported audio files found in that folder.");
    expect(fake.openTagSession).not.toHaveBeenCalled();
  });

  it("imports a tag list as edits of the files it names, dropping repeated rows", async () => {
    const fake = fakeModule(files(2), {
      importTags: () => ({
        rows: [
          { inputFile: "/m/00.flac", tags: { title: "New" } },
          { inputFile: "/m/00.flac", tags: { title: "Again" } },
          { inputFile: "", tags: { title: "x" } },
          { inputFile: "/m/01.flac", tags: { album: "LP" } },
        ],
      }),
    });
    const { controller } = setup(fake, { dialogs: { openTagList: async () => "/lists/tags.csv" } });
    await controller.importTagsFromFile("csv");
    expect(fake.importTags).toHaveBeenCalledWith({ inputFile: "/lists/tags.csv", format: "csv" });
    expect(controller.overlay).toEqual({ "/m/00.flac": { title: "New" }, "/m/01.flac": { album: "LP" } });
    expect(status(controller)).toBe("Imported 2 file(s) as edits. Dropped 1 duplicate row(s).");
  });
});
