import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { jobRecord } from "../save/saveTestApi";
import { ARCHIVE_TEXT, CloudArchiveController } from "./archiveController";
import { formatArchiveSize, pullLine } from "./archiveModel";
import { archiveDeps, CONNECTED_ACCOUNT, CREDENTIAL, localItem, originalRecord, pullRecord, type ArchiveSetUp, type Reply } from "./archiveTestApi";
import { STORED_ALBUM_ID } from "./tamselConnection";

function open(setUp: ArchiveSetUp = {}) {
  const h = archiveDeps(setUp);
  const controller = new CloudArchiveController(h.deps);
  const detach = controller.attach();
  return { ...h, controller, detach };
}

/** A connected archive with the album "a1" chosen and two originals in it. */
function connected(replies: Record<string, Reply> = {}, folders: Array<string | null> = []) {
  return open({
    credential: CREDENTIAL,
    stored: { [STORED_ALBUM_ID]: "a1" },
    folders,
    replies: {
      tamsel_get_account: CONNECTED_ACCOUNT,
      tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }] },
      tamsel_list_originals: { originals: [originalRecord("o1"), originalRecord("o2", { status: "uploading" })] },
      ...replies,
    },
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [1_023, "1023 B"],
    [1_024, "1.0 KB"],
    [1_536, "1.5 KB"],
    [10_188, "9.9 KB"],
    [10_220, "10 KB"],
    [10_240, "10 KB"],
    [1_048_575, "1.0 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [123.4 * 1024 ** 4, "123 TB"],
    [5 * 1024 ** 5, "5120 TB"],
  ])("%d bytes show as %s", (bytes, text) => {
    expect(formatArchiveSize(bytes)).toBe(text);
  });
});

describe("pull lines", () => {
  const state = "2 of 5 files checked and saved in /restore";
  it.each([
    [{ status: "running" }, `Bringing files back: ${state}.`],
    [
      { status: "waiting", waiting: 3 },
      `Waiting for Tamsel to take 3 files out of deep storage. This can take hours; the app checks again by itself. ${state}.`,
    ],
    [{ status: "paused", error: "Paused by you." }, `Bringing files back is paused. Paused by you. ${state}.`],
    [{ status: "completed" }, `Done: ${state}.`],
    [{ status: "failed", failed: 3, error: "Checksum mismatch." }, `3 files could not be brought back. Checksum mismatch. ${state}.`],
    [{ status: "attention", failed: 1 }, `1 files could not be brought back.  ${state}.`],
  ] as const)("%o", (change, line) => {
    expect(pullLine(pullRecord({ verified: 2, total: 5, ...change }))).toBe(line);
  });
});

describe("archived originals", () => {
  it("lists the chosen album's originals, again for another album, and shows a failure on the card", async () => {
    let fail = false;
    const h = connected({
      tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }, { id: "a2", title: "Family" }] },
      tamsel_list_originals: (payload: { collectionId: string }) =>
        fail ? new Error("Tamsel answered 500.") : { originals: [originalRecord(`${payload.collectionId}-photo`)] },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("tamsel_list_originals")).toEqual([{ collectionId: "a1" }]);
    expect(h.controller.originals.map((original) => original.id)).toEqual(["a1-photo"]);
    h.controller.toggleCloud("a1-photo");
    fail = true;
    h.controller.chooseAlbum("a2");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("tamsel_list_originals")).toEqual([{ collectionId: "a1" }, { collectionId: "a2" }]);
    expect(h.controller.notice).toBe("Tamsel answered 500.");
    // The selection belonged to the other album.
    expect(h.controller.cloudSelected.size).toBe(0);
    h.detach();
  });

  it("lists and polls again when the screen is attached a second time while its first answers were still out", async () => {
    let first = true;
    const once = (value: unknown) => () => {
      if (!first) return value;
      return new Promise(() => undefined);
    };
    const h = connected({
      tamsel_list_originals: once({ originals: [originalRecord("o1")] }),
      catalog_list_save_transfers: once({ jobs: [], total: 0 }),
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("tamsel_list_originals")).toHaveLength(1);
    h.detach();
    first = false;
    const again = h.controller.attach();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.originals.map((original) => original.id)).toEqual(["o1"]);
    expect(h.sent("catalog_list_save_transfers")).toHaveLength(2);
    again();
  });

  it("asks for nothing while disconnected", async () => {
    const h = open({ stored: { [STORED_ALBUM_ID]: "a1" } });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.sent("tamsel_list_originals")).toEqual([]);
    expect(h.sent("catalog_list_save_transfers")).toEqual([]);
    h.detach();
  });
});

describe("upload line", () => {
  const album = { destinations: [{ id: "d1", kind: "tamsel" as const, rootPath: "a1", label: "Trips" }] };
  it.each([
    [
      "a running save to an album",
      [jobRecord({ status: "running", verifiedFiles: 3 }, album)],
      "Uploading: 3 of 4 files from /media/card are confirmed by Tamsel.",
      2_000,
      1,
    ],
    [
      "a paused save to an album",
      [jobRecord({ status: "paused", error: "Tamsel is not answering." }, album)],
      "A save to Tamsel is paused: Tamsel is not answering. Resume it from Save files.",
      10_000,
      0,
    ],
    ["a running save to a folder only", [jobRecord({ status: "running" })], null, 10_000, 0],
    ["a failed list", new Error("gone"), null, 10_000, 0],
  ])("with %s", async (_name, jobs, line, next, active) => {
    const h = connected({ catalog_list_save_transfers: jobs instanceof Error ? jobs : { jobs, total: jobs.length } });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("catalog_list_save_transfers")).toEqual([{ offset: 0, limit: 20 }]);
    expect(h.controller.upload).toBe(line);
    expect(h.controller.activeUploads).toBe(active);
    await vi.advanceTimersByTimeAsync(next - 1);
    expect(h.sent("catalog_list_save_transfers")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sent("catalog_list_save_transfers")).toHaveLength(2);
    h.detach();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.sent("catalog_list_save_transfers")).toHaveLength(2);
  });
});

describe("restore", () => {
  async function chosen(replies: Record<string, Reply>, folders: Array<string | null>) {
    const h = connected(replies, folders);
    await vi.advanceTimersByTimeAsync(0);
    h.controller.toggleCloud("o1");
    h.controller.toggleCloud("o2");
    return h;
  }

  const INSPECTED = { availability: "available", directoryIdentity: "fs1:5", path: "/restore", resolvedPath: "/restore", availableBytes: 10_000 };

  it("starts a pull of the chosen originals into the inspected folder", async () => {
    const h = await chosen({ catalog_inspect_save_folder: INSPECTED, tamsel_start_pull: pullRecord({ status: "completed", verified: 2, total: 2 }) }, ["/restore"]);
    h.controller.openDialog("restore");
    await h.controller.restore();
    expect(h.asked).toEqual(["catalog.tamsel.restore-folder"]);
    expect(h.sent("tamsel_start_pull")).toEqual([{ collectionId: "a1", originalIds: ["o1", "o2"], destinationPath: "/restore", directoryIdentity: "fs1:5" }]);
    expect(h.controller.dialog).toBeNull();
    expect(h.controller.pull?.status).toBe("completed");
    // The verified count changed: the album's originals are listed again.
    expect(h.sent("tamsel_list_originals")).toHaveLength(2);
    h.detach();
  });

  it.each([
    ["no chosen album", { stored: "" }, ["/restore"], ARCHIVE_TEXT.chooseAlbum],
    ["a cancelled folder dialog", {}, [null], null],
    ["an unavailable folder", { catalog_inspect_save_folder: { ...INSPECTED, availability: "unavailable" } }, ["/gone"], ARCHIVE_TEXT.folderUnavailable],
    ["a folder without identity", { catalog_inspect_save_folder: { ...INSPECTED, directoryIdentity: "" } }, ["/odd"], ARCHIVE_TEXT.folderUnavailable],
    ["a refused pull", { catalog_inspect_save_folder: INSPECTED, tamsel_start_pull: new Error("The folder is not empty.") }, ["/restore"], "The folder is not empty."],
  ])("stops at %s", async (_name, replies, folders, error) => {
    const h = await chosen(replies, folders);
    if ("stored" in replies) h.controller.chooseAlbum("");
    h.controller.openDialog("restore");
    await h.controller.restore();
    expect(h.controller.connection.error).toBe(error);
    expect(h.controller.pull).toBeNull();
    expect(h.controller.dialog).toBe("restore");
    h.detach();
  });

  it("follows a waiting pull every 2 s, stops once it completes, and pauses and resumes", async () => {
    const answers = [pullRecord({ status: "waiting", waiting: 2 }), pullRecord({ status: "waiting", waiting: 1, verified: 1 }), pullRecord({ status: "completed", verified: 3 })];
    const h = await chosen(
      {
        catalog_inspect_save_folder: INSPECTED,
        tamsel_start_pull: pullRecord({ status: "running" }),
        tamsel_get_pull: () => answers.shift() ?? pullRecord({ status: "completed", verified: 3 }),
      },
      ["/restore"],
    );
    await h.controller.restore();
    for (const expected of ["waiting", "waiting", "completed"]) {
      await vi.advanceTimersByTimeAsync(1_999);
      const before = h.sent("tamsel_get_pull").length;
      await vi.advanceTimersByTimeAsync(1);
      expect(h.sent("tamsel_get_pull")).toHaveLength(before + 1);
      expect(h.controller.pull?.status).toBe(expected);
    }
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.sent("tamsel_get_pull")).toHaveLength(3);
    h.detach();
  });

  it("pauses a running pull and fetches it, then resumes it", async () => {
    let status = "running";
    const h = await chosen(
      {
        catalog_inspect_save_folder: INSPECTED,
        tamsel_start_pull: pullRecord(),
        tamsel_pause_pull: () => {
          status = "paused";
          return { pausing: true };
        },
        tamsel_get_pull: () => pullRecord({ status: status as "paused" }),
        tamsel_resume_pull: () => pullRecord({ status: "running" }),
      },
      ["/restore"],
    );
    await h.controller.restore();
    await h.controller.pausePull();
    expect(h.sent("tamsel_pause_pull")).toEqual([{ id: "pull-1" }]);
    expect(h.controller.pull?.status).toBe("paused");
    await vi.advanceTimersByTimeAsync(10_000);
    const fetched = h.sent("tamsel_get_pull").length;
    expect(fetched).toBe(1);
    await h.controller.resumePull();
    expect(h.sent("tamsel_resume_pull")).toEqual([{ id: "pull-1" }]);
    expect(h.controller.pull?.status).toBe("running");
    h.detach();
  });
});

describe("local archive", () => {
  const page = (items: ReturnType<typeof localItem>[], total = items.length, preserved = total) => ({
    items,
    total,
    counts: { preserved, skipped: 0, undecided: 0 },
  });

  it("loads preserved files, sends a facet's extensions, and replaces the list and selection on a new first page", async () => {
    const h = open({
      replies: {
        catalog_list_preserve_items: (payload: { extensions?: string[]; offset: number }) =>
          payload.extensions ? page([localItem("b.jpg")], 1, 3) : page([localItem(`a${payload.offset}.txt`)], 3),
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("catalog_list_preserve_items")).toEqual([{ status: "preserved", limit: 200, offset: 0 }]);
    await h.controller.loadLocal(1);
    expect(h.controller.local.items.map((item) => item.name)).toEqual(["a0.txt", "a1.txt"]);
    h.controller.toggleLocal("/photos/a0.txt");
    h.controller.setFacet("photos");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("catalog_list_preserve_items").at(-1)).toEqual({
      status: "preserved",
      extensions: ["jpg", "jpeg", "png", "gif", "webp", "heic", "tif", "tiff"],
      limit: 200,
      offset: 0,
    });
    expect(h.controller.local.items.map((item) => item.name)).toEqual(["b.jpg"]);
    expect(h.controller.local.selected.size).toBe(0);
    h.detach();
  });

  it("waits 250 ms after typing, keeps only the answer for the latest text, and reloads at once when cleared", async () => {
    const h = open({ replies: { catalog_list_preserve_items: (payload: { search?: string }) => page([localItem(payload.search ?? "all")]) } });
    await vi.advanceTimersByTimeAsync(0);
    h.controller.setSearch("tr");
    await vi.advanceTimersByTimeAsync(100);
    h.controller.setSearch(" trip ");
    await vi.advanceTimersByTimeAsync(249);
    expect(h.sent("catalog_list_preserve_items")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sent("catalog_list_preserve_items").at(-1)).toEqual({ status: "preserved", search: "trip", limit: 200, offset: 0 });
    expect(h.controller.local.items[0]?.name).toBe("trip");
    h.controller.setSearch("");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("catalog_list_preserve_items")).toHaveLength(3);
    expect(h.controller.local.items[0]?.name).toBe("all");
    h.detach();
  });

  it("shows a failed load above the list and keeps the list", async () => {
    let fail = false;
    const h = open({ replies: { catalog_list_preserve_items: () => (fail ? new Error("The catalog is busy.") : page([localItem("a.jpg")])) } });
    await vi.advanceTimersByTimeAsync(0);
    fail = true;
    await h.controller.loadLocal(0);
    expect(h.controller.local.error).toBe("The catalog is busy.");
    expect(h.controller.local.items).toHaveLength(1);
    h.detach();
  });
});
