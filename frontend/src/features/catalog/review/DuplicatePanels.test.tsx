import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CrossDriveDuplicatesPanel, DuplicateAnalysisCard, IgnoredDuplicatesPanel } from "./DuplicatePanels";
import { analysisCardText } from "./reviewModel";
import { fakeReviewApi } from "./reviewTestApi";

const HASH_A = "a".repeat(16) + "0123456789abcdef".repeat(3);
const HASH_B = "b".repeat(64);

const fiveCopies = {
  fullHash: HASH_A,
  recommendedKeepPath: "/mnt/a/song.flac",
  fileCount: 5,
  sizeBytes: 2_500_000,
  paths: ["/mnt/a/song.flac", "/mnt/b/song.flac", "/mnt/c/song.flac", "/mnt/d/song.flac", "/mnt/e/song.flac"],
};
const twoCopies = {
  fullHash: HASH_B,
  recommendedKeepPath: "/mnt/a/clip.mp4",
  fileCount: 2,
  sizeBytes: 1_200_000_000,
  paths: ["/mnt/a/clip.mp4", "/mnt/b/clip.mp4"],
};

async function settle() {
  await act(async () => undefined);
}

describe("CrossDriveDuplicatesPanel", () => {
  it("lists each group with its keeper, copies, size and the other paths", async () => {
    const { api, calls } = fakeReviewApi({
      catalog_list_duplicate_groups: { groups: [fiveCopies, twoCopies], totalReclaimableBytes: 11_200_000_000 },
    });
    render(<CrossDriveDuplicatesPanel api={api} reloadToken={0} onIgnored={() => undefined} />);
    await settle();
    expect(calls).toEqual([{ command: "catalog_list_duplicate_groups", payload: {} }]);
    expect(screen.getByText("Cross-drive exact duplicates")).toBeTruthy();
    expect(
      screen.getByText("2 byte-identical groups across registered roots · 11.2 GB reclaimable if one copy kept per group"),
    ).toBeTruthy();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent))).toEqual([
      [
        "/mnt/a/song.flac",
        "5",
        "2.5 MB",
        "/mnt/b/song.flac · /mnt/c/song.flac · /mnt/d/song.flac · +1 more",
        "Ignore",
      ],
      ["/mnt/a/clip.mp4", "2", "1.2 GB", "/mnt/b/clip.mp4", "Ignore"],
    ]);
  });

  it("ignores a group: the module is told, the row leaves and the review reloads", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const { api, calls } = fakeReviewApi({
      catalog_list_duplicate_groups: { groups: [fiveCopies, twoCopies], totalReclaimableBytes: 11_200_000_000 },
      catalog_ignore_duplicate: () => new Promise((resolve) => (finish = resolve)),
    });
    const onIgnored = vi.fn();
    render(<CrossDriveDuplicatesPanel api={api} reloadToken={0} onIgnored={onIgnored} />);
    await settle();
    const [first] = screen.getAllByRole("row").slice(1);
    fireEvent.click(within(first!).getByRole("button", { name: "Ignore" }));
    expect(within(first!).getByRole("button").textContent).toBe("…");
    await act(async () => finish({ fullHash: HASH_A, ignored: true }));
    expect(calls.at(-1)).toEqual({
      command: "catalog_ignore_duplicate",
      payload: { fullHash: HASH_A, reason: "Ignored from cross-drive panel" },
    });
    expect(onIgnored).toHaveBeenCalledTimes(1);
    const left = screen.getAllByRole("row").slice(1);
    expect(left.map((row) => within(row).getAllByRole("cell")[0]!.textContent)).toEqual(["/mnt/a/clip.mp4"]);
  });

  it("is hidden without groups and warns when the list cannot be loaded", async () => {
    const empty = fakeReviewApi({ catalog_list_duplicate_groups: { groups: [], totalReclaimableBytes: 0 } });
    const { container } = render(<CrossDriveDuplicatesPanel api={empty.api} reloadToken={0} onIgnored={() => undefined} />);
    await settle();
    expect(container.textContent).toBe("");

    const failing = fakeReviewApi({ catalog_list_duplicate_groups: new Error("The catalog library could not be read.") });
    render(<CrossDriveDuplicatesPanel api={failing.api} reloadToken={0} onIgnored={() => undefined} />);
    await settle();
    expect(screen.getByText("Cross-drive duplicates unavailable")).toBeTruthy();
  });
});

describe("IgnoredDuplicatesPanel", () => {
  it("shows each ignored group by its short hash and reason, and restores one", async () => {
    const { api, calls } = fakeReviewApi({
      catalog_list_ignored_duplicates: {
        groups: [
          { fullHash: HASH_A, reason: "Ignored from cross-drive panel", ignoredAt: 1 },
          { fullHash: HASH_B, ignoredAt: 2 },
        ],
      },
      catalog_unignore_duplicate: ({ fullHash }: { fullHash: string }) => ({ fullHash, restored: true }),
    });
    render(<IgnoredDuplicatesPanel api={api} reloadToken={0} />);
    await settle();
    expect(screen.getByText("These groups stay out of the cleanup queue until you restore them.")).toBeTruthy();
    expect(screen.getByText("aaaaaaaaaaaaaaaa... · Ignored from cross-drive panel")).toBeTruthy();
    expect(screen.getByText("bbbbbbbbbbbbbbbb...")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Restore" })[0]!);
    await settle();
    expect(calls.at(-1)).toEqual({ command: "catalog_unignore_duplicate", payload: { fullHash: HASH_A } });
    expect(screen.queryByText(/aaaaaaaaaaaaaaaa/)).toBeNull();
    expect(screen.getByText("bbbbbbbbbbbbbbbb...")).toBeTruthy();
  });

  it("is hidden when nothing is ignored and warns when the list cannot be loaded", async () => {
    const empty = fakeReviewApi({ catalog_list_ignored_duplicates: { groups: [] } });
    const { container } = render(<IgnoredDuplicatesPanel api={empty.api} reloadToken={0} />);
    await settle();
    expect(container.textContent).toBe("");

    const failing = fakeReviewApi({ catalog_list_ignored_duplicates: new Error("The catalog library could not be read.") });
    render(<IgnoredDuplicatesPanel api={failing.api} reloadToken={0} />);
    await settle();
    expect(screen.getByText("Ignored duplicates unavailable")).toBeTruthy();
  });
});

describe("DuplicateAnalysisCard", () => {
  const job = { id: "a1", filesToScreen: 0, filesPartiallyHashed: 0, filesFullyHashed: 0, duplicateGroups: 0, startedAt: 1 };

  it.each([
    ["nothing counted yet", { ...job }, { percent: null, detail: "Hashing files", metric: null }],
    ["screening", { ...job, currentPath: "/mnt/b/photos/IMG 1.jpg", filesToScreen: 1234, filesPartiallyHashed: 617 }, { percent: 50, detail: "Hashing · IMG 1.jpg", metric: "617/1,234 files screened" }],
    ["hashing whole", { ...job, currentPath: "D:\\music\\a.flac", filesToScreen: 8, filesPartiallyHashed: 8, filesFullyHashed: 3 }, { percent: 100, detail: "Hashing · a.flac", metric: "8/8 files screened · 3 hashed whole" }],
  ])("words the running card: %s", (_what, running, expected) => {
    expect(analysisCardText(running)).toEqual(expected);
  });

  it("shows a failure with its sentence and nothing for a finished or absent job", () => {
    const view = render(<DuplicateAnalysisCard job={{ ...job, status: "failed", error: "The duplicate analysis could not use the library database." }} />);
    expect(screen.getByText("Duplicate analysis failed")).toBeTruthy();
    expect(screen.getByText("The duplicate analysis could not use the library database.")).toBeTruthy();
    for (const status of ["completed", "cancelled"] as const) {
      view.rerender(<DuplicateAnalysisCard job={{ ...job, status }} />);
      expect(view.container.textContent).toBe("");
    }
    view.rerender(<DuplicateAnalysisCard job={null} />);
    expect(view.container.textContent).toBe("");
  });
});
