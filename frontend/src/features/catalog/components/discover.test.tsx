import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

const result = {
  startedAt: 1, finishedAt: 2, durationMs: 1, filesScanned: 1, truncated: false,
  warnings: ["Detect junk was not run: this version of the catalog does not include that detector yet."],
  files: [{ path: "/lib/a.wav", size: 1, kind: "audio", extension: "wav", modifiedMs: 1, media: { durationSec: 1 } }],
  clusters: [], junk: [], loudness: [], metadataProposals: [], scanId: 2,
};
vi.mock("../controller/catalogApi", () => ({
  catalogLibraryApi: {
    catalogListRoots: vi.fn(async () => ({ roots: [{ id: "/lib", label: "lib", rootPath: "/lib", registeredAt: 1, lastSeenAt: 1, fileCount: 0, online: true, lastScanAt: null }] })),
    catalogListScans: vi.fn(async () => ({ scans: [] })),
    scanFolder: vi.fn(async () => result),
    catalogTouchScan: vi.fn(async () => ({ root: { id: "/lib", label: "lib", rootPath: "/lib", registeredAt: 1, lastSeenAt: 2, fileCount: 1, online: true, lastScanAt: 2 } })),
    catalogIndexScan: vi.fn(async () => null),
    catalogStartAnalyzeDuplicates: vi.fn(async () => ({ job: { id: "duplicate-analysis-1", status: "running", filesToScreen: 0, filesPartiallyHashed: 0, filesFullyHashed: 0, duplicateGroups: 0, startedAt: 1 } })),
  },
}));

import { CatalogDiscoverScreen } from "./CatalogDiscoverScreen";

describe("CatalogDiscoverScreen", () => {
  it("selects the online source, runs the scan and hands over to the review", async () => {
    const navigate = vi.fn();
    render(<CatalogDiscoverScreen navigate={navigate} />);
    await waitFor(() => expect(screen.getByRole<HTMLInputElement>("checkbox", { name: "lib" }).checked).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: "Quick" }));
    fireEvent.click(screen.getByRole("button", { name: "Start discovery" }));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith("/cleanup/cleanup"));
    expect(screen.getByText("Discover files")).toBeTruthy();
  });
});
