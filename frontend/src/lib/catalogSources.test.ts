import { describe, expect, it } from "vitest";
import { addFoldersToCatalog, isEntireDrivePath } from "./catalogSources";

describe("adding folders as catalog sources", () => {
  it.each([
    ["D:", true],
    ["D:\\", true],
    ["D:/", true],
    ["D:\\Music", false],
    ["/", true],
    ["/media/ann/USB STICK", true],
    ["/media/ann/USB STICK/Photos", false],
    ["/run/media/ann/disk", true],
    ["/mnt/backup", true],
    ["/mnt/backup/2020", false],
    ["/home/ann", false],
  ])("%j is an entire drive: %s", (path, expected) => expect(isEntireDrivePath(path)).toBe(expected));

  it("words the outcome and confirms entire drives with the list wording", async () => {
    const registered: string[] = [];
    const registerRoot = async ({ rootPath }: { rootPath: string }) => void registered.push(rootPath);
    expect(await addFoldersToCatalog(["  ", ""], { registerRoot })).toEqual({ added: 0, message: "No folder was selected to add to Norvo Catalog.", cancelled: false });
    expect(await addFoldersToCatalog([" /home/ann/Music/ "], { registerRoot })).toEqual({ added: 1, message: "Added Music to Norvo Catalog. Open Discover when you are ready to index.", cancelled: false });
    expect((await addFoldersToCatalog(["/a", "/b"], { registerRoot })).message).toBe("Added 2 folders to Norvo Catalog. Open Discover when you are ready to index.");
    const asked: string[] = [];
    const declined = await addFoldersToCatalog(["/media/ann/USB", "/a"], { registerRoot, confirm: (m) => (asked.push(m), false) });
    expect(declined).toEqual({ added: 0, message: "Add to Norvo Catalog cancelled.", cancelled: true });
    expect(asked[0]).toBe("You selected an entire drive (/media/ann/USB). Norvo Catalog will list it as a source. Discover still decides what gets indexed. Continue?");
    expect((await addFoldersToCatalog(["D:\\"], { registerRoot })).cancelled).toBe(true);
    expect(registered).toEqual(["/home/ann/Music/", "/a", "/b"]);
    await expect(addFoldersToCatalog(["/x"], { registerRoot: async () => Promise.reject(new Error("no")) })).rejects.toThrow("no");
  });
});
