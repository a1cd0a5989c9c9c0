import { describe, expect, it } from "vitest";

import {
  addSaveTarget,
  cameraHintText,
  destinationBlocker,
  fileCheckFigures,
  formatSaveSize,
  reviewBlocker,
  rescueCollectionName,
  saveResultFigures,
  selectedFigures,
  usableRescueDestination,
  type SaveFolderInspection,
  type SaveInventory,
  type SaveTarget,
} from "./save";

const NOW = new Date("2026-01-02T03:04:05.678Z");

function folder(
  identity: string,
  extra: Partial<SaveFolderInspection> = {},
): SaveFolderInspection {
  return {
    availability: "available",
    directoryIdentity: identity,
    path: `/media/${identity}`,
    resolvedPath: `/media/${identity}`,
    availableBytes: 1_000_000,
    ...extra,
  };
}

const enrichmentDone = {
  status: "complete",
  hashed: 4,
  changed: 0,
  unreadable: 0,
  pending: 0,
} as const;
const coverageClean = {
  unreadableCount: 0,
  skippedDirectoryCount: 0,
  filteredFileCount: 0,
  unreadableSamples: [],
  skippedDirectorySamples: [],
  samplesTruncated: false,
};

describe("rescue collection name", () => {
  it.each([
    ["E:\\", "Rescued - E - 2026-01-02 03-04-05-678"],
    [
      "/media/usb/Photos:2020",
      "Rescued - Photos2020 - 2026-01-02 03-04-05-678",
    ],
    [
      "/home/ana/Mom's phone/",
      "Rescued - Mom's phone - 2026-01-02 03-04-05-678",
    ],
    ["/", "Rescued - Drive - 2026-01-02 03-04-05-678"],
    [
      'C:\\Users\\a\\<odd>|"name"?*',
      "Rescued - oddname - 2026-01-02 03-04-05-678",
    ],
  ])("%s gives %s", (source, name) => {
    expect(rescueCollectionName(source, NOW)).toBe(name);
  });

  it("forgets a remembered destination that is an earlier rescue's folder", () => {
    expect(
      usableRescueDestination(
        "/media/backup/Rescued - Old - 2026-01-01 10-00-00-000",
      ),
    ).toBe("");
    expect(
      usableRescueDestination(
        "/media/backup/Rescued - Old - 2026-01-01 10-00-00-000/",
      ),
    ).toBe("");
    expect(usableRescueDestination("/media/backup")).toBe("/media/backup");
  });
});

describe("destination targets", () => {
  it("refuses a ninth folder and keeps one entry for the same folder chosen twice", () => {
    let targets: SaveTarget[] = [];
    for (let i = 1; i <= 8; i += 1) {
      const outcome = addSaveTarget(targets, folder(`id-${i}`));
      if ("error" in outcome) throw new Error(outcome.error);
      targets = outcome.targets;
    }
    expect(addSaveTarget(targets, folder("id-9"))).toEqual({
      error: "Choose at most eight destinations.",
    });
    const again = addSaveTarget(
      targets.map((t) => ({ ...t, selected: false })),
      folder("id-3", { path: "/other/name" }),
    );
    if ("error" in again) throw new Error(again.error);
    expect(again.targets).toHaveLength(8);
    expect(again.targets[2]).toMatchObject({
      path: "/other/name",
      selected: true,
    });
  });

  it("refuses a folder that is unavailable or has no identity", () => {
    const error = {
      error: "The destination is unavailable or cannot be identified.",
    };
    expect(
      addSaveTarget([], folder("x", { availability: "unavailable" })),
    ).toEqual(error);
    expect(addSaveTarget([], folder(""))).toEqual(error);
  });
});

describe("result figures", () => {
  it.each([
    [10, 7, 5, { failed: 3, pending: 0, percent: 70, allSaved: false }],
    [10, 7, 0, { failed: 0, pending: 3, percent: 70, allSaved: false }],
    [10, 10, 0, { failed: 0, pending: 0, percent: 100, allSaved: true }],
    [0, 0, 0, { failed: 0, pending: 0, percent: 0, allSaved: true }],
  ])(
    "%i selected, %i verified, %i failed copies",
    (selected, verified, failedCopies, expected) => {
      const figures = saveResultFigures({
        verifiedFiles: verified,
        failedCopies,
        plan: { selectedCount: selected } as never,
      });
      expect(figures).toMatchObject(expected);
    },
  );
});

describe("sizes", () => {
  it.each([
    [undefined, "Unknown"],
    [0, "0 B"],
    [1023, "1,023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024 + 300 * 1024, "5.3 MB"],
    [3 * 1024 ** 4, "3 TB"],
    [2 * 1024 ** 5, "2 PB"],
    [2 * 1024 ** 6, "2,048 PB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatSaveSize(bytes)).toBe(text);
  });

  it("uses the locale's number format", () => {
    expect(formatSaveSize(1536, "de-DE")).toBe("1,5 KB");
  });
});

describe("camera hint", () => {
  it.each([
    [
      [{ make: "Canon", model: "Canon EOS 80D" }],
      "Camera used for most photos here: Canon EOS 80D.",
    ],
    [
      [{ make: "Apple", model: "iPhone 12" }],
      "Camera used for most photos here: Apple iPhone 12.",
    ],
    [
      [{ make: "NIKON CORPORATION", model: "nikon corporation D750" }],
      "Camera used for most photos here: nikon corporation D750.",
    ],
    [
      [{ make: "", model: "Pixel 7" }],
      "Camera used for most photos here: Pixel 7.",
    ],
    [[], null],
  ])("%j", (hints, text) => {
    expect(cameraHintText(hints)).toBe(text);
  });
});

describe("blockers", () => {
  const inventory = {
    status: "complete" as const,
    coverage: coverageClean,
    enrichment: { ...enrichmentDone },
  };
  it.each([
    [
      "a running scan",
      { inventory: { ...inventory, status: "running" as const } },
      "Finish scanning before choosing a destination.",
    ],
    [
      "a partial scan with its error",
      {
        inventory: {
          ...inventory,
          status: "partial" as const,
          error: "The scan was stopped.",
        },
      },
      "The scan was stopped.",
    ],
    [
      "nothing selected",
      { selectedCount: 0 },
      "Choose at least one file to save.",
    ],
    [
      "gaps",
      {
        inventory: {
          ...inventory,
          coverage: { ...coverageClean, unreadableCount: 2 },
        },
      },
      "Review what could not be read before continuing.",
    ],
    [
      "gaps acknowledged",
      {
        inventory: {
          ...inventory,
          coverage: { ...coverageClean, unreadableCount: 2 },
        },
        acknowledged: true,
      },
      null,
    ],
    [
      "dates still being checked",
      {
        layout: "year-month" as const,
        inventory: {
          ...inventory,
          enrichment: { ...enrichmentDone, status: "running" as const },
        },
      },
      "Finish checking file dates before sorting by year and month.",
    ],
    [
      "the check stopped early",
      {
        layout: "year-month" as const,
        inventory: {
          ...inventory,
          enrichment: {
            ...enrichmentDone,
            status: "pending" as const,
            pending: 2,
          },
        },
      },
      "Finish checking file dates before sorting by year and month.",
    ],
    ["ready", {}, null],
  ])("review: %s", (_, change, blocker) => {
    expect(
      reviewBlocker({
        inventory,
        selectedCount: 4,
        acknowledged: false,
        layout: "mirror",
        ...change,
      }),
    ).toBe(blocker);
  });

  const plan = { selectedCount: 4, selectedBytes: 5_000 };
  const target: SaveTarget = { ...folder("a"), selected: true };
  it.each([
    [
      "no plan",
      { plan: null },
      "Choose a destination and wait for the reviewed plan.",
    ],
    [
      "no files",
      { plan: { ...plan, selectedCount: 0 } },
      "Choose at least one file to save.",
    ],
    ["gaps", { gaps: true }, "Review what could not be read before saving."],
    [
      "no destination",
      { targets: [{ ...target, selected: false }] },
      "Choose at least one destination.",
    ],
    ["only an album", { targets: [], album: true }, null],
    [
      "a full folder",
      { targets: [{ ...target, availableBytes: 4_999 }] },
      "There is not enough space on Save folder.",
    ],
    [
      "free space unknown",
      { targets: [{ ...target, availableBytes: undefined }] },
      null,
    ],
    ["ready", {}, null],
  ])("destination: %s", (_, change, blocker) => {
    expect(
      destinationBlocker({
        plan,
        gaps: false,
        acknowledged: false,
        targets: [target],
        album: false,
        ...change,
      }),
    ).toBe(blocker);
  });
});

describe("inventory figures", () => {
  const inventory: Pick<SaveInventory, "categories" | "reviewPile"> = {
    categories: [
      { category: "image", count: 10, bytes: 1000 },
      { category: "video", count: 2, bytes: 5000 },
      { category: "document", count: 3, bytes: 30 },
    ],
    reviewPile: [
      { reason: "screenshot", category: "image", count: 4, bytes: 400 },
      { reason: "whatsapp", category: "video", count: 1, bytes: 2000 },
    ],
  };
  it.each([
    [
      ["photos", "videos", "audio", "documents"],
      [],
      { count: 15, bytes: 6030 },
    ],
    [["photos", "videos"], ["screenshot"], { count: 8, bytes: 5600 }],
    [["photos"], ["whatsapp"], { count: 10, bytes: 1000 }],
    [[], [], { count: 0, bytes: 0 }],
  ] as const)("%j less %j", (categories, piles, expected) => {
    expect(selectedFigures(inventory, categories, piles)).toEqual(expected);
  });

  it("counts the file check", () => {
    expect(
      fileCheckFigures({
        status: "pending",
        hashed: 5,
        changed: 1,
        unreadable: 2,
        pending: 4,
      }),
    ).toEqual({
      state: "paused",
      checked: 8,
      total: 12,
      attention: 3,
    });
    expect(
      fileCheckFigures({
        status: "running",
        hashed: 0,
        changed: 0,
        unreadable: 0,
        pending: 4,
      }).state,
    ).toBe("checking");
    expect(fileCheckFigures(enrichmentDone).state).toBe("done");
  });
});
