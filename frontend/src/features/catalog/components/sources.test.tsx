import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const registered: { rootPath: string }[] = [];
vi.mock("../../convert-wizard", () => ({ openPathDialog: vi.fn(async () => ["/music", "/gone"]) }));
vi.mock("../controller/catalogApi", () => ({
  catalogLibraryApi: {
    catalogListRoots: vi.fn(async () => ({
      roots: registered.map(({ rootPath }) => ({ id: rootPath, label: rootPath.slice(1), rootPath, registeredAt: 1, lastSeenAt: 1, fileCount: 0, online: true, lastScanAt: null })),
    })),
    catalogRegisterRoot: vi.fn(async ({ rootPath }: { rootPath: string }) => {
      if (rootPath === "/gone") throw new Error('The folder "gone" cannot be found, so it was not added as a source.');
      registered.push({ rootPath });
      return { root: {} };
    }),
  },
}));

import { CatalogSourcesScreen } from "./CatalogSourcesScreen";

beforeEach(() => {
  registered.length = 0;
});

describe("CatalogSourcesScreen", () => {
  it("keeps the folders that could be added when another cannot, and says which failed", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<CatalogSourcesScreen navigate={() => undefined} />);
    await screen.findByText("No sources yet. Add the folders you want Norvo Catalog to inspect.");
    fireEvent.click(screen.getByRole("button", { name: "Add source folder" }));
    await screen.findByText("1 source added. Open Discover when you are ready to index and scan them.");
    expect(screen.getByText("1 source")).toBeTruthy();
    expect(screen.getByText("Sources unavailable")).toBeTruthy();
    expect(logged).toHaveBeenCalledWith("[norvo-suite:catalog-add-source]", expect.stringContaining('"gone"'), expect.anything());
    logged.mockRestore();
    await waitFor(() => expect(screen.getByText(/"gone" cannot be found/)).toBeTruthy());
    expect(screen.getByRole("button", { name: "Open Discover" })).toBeTruthy();
  });
});
