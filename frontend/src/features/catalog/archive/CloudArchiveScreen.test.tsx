import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { CloudArchiveScreen } from "./CloudArchiveScreen";
import { archiveDeps, CONNECTED_ACCOUNT, CREDENTIAL, localItem, originalRecord, type ArchiveSetUp } from "./archiveTestApi";
import { STORED_ALBUM_ID } from "./tamselConnection";

afterEach(cleanup);

function show(setUp: ArchiveSetUp = {}) {
  const h = archiveDeps(setUp);
  const visited: string[] = [];
  render(<CloudArchiveScreen navigate={(path) => visited.push(path)} deps={h.deps} />);
  return { ...h, visited };
}

const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const PRESERVED = {
  items: [localItem("beach.jpg", { sizeBytes: 2_048 }), localItem("notes.txt", { sizeBytes: 1_024 })],
  total: 2,
  counts: { preserved: 2, skipped: 0, undecided: 0 },
};

describe("Cloud archive screen", () => {
  it("without a saved credential is not connected, offers to connect, and keeps review disabled with the connection title", async () => {
    const h = show({ replies: { catalog_list_preserve_items: PRESERVED } });
    expect(await screen.findByText("Not connected", { selector: "[data-slot=tamsel-badge]" })).toBeTruthy();
    expect(button("Connect account").disabled).toBe(false);
    expect(screen.getByText(/Connect this computer to send saves to an Tamsel album and bring files back later\./)).toBeTruthy();
    expect(screen.queryByText(/could not be opened/)).toBeNull();
    fireEvent.click(await screen.findByLabelText("Select beach.jpg for Tamsel"));
    fireEvent.click(screen.getByLabelText("Select notes.txt for Tamsel"));
    const review = button("Review 2 selected");
    expect(review.disabled).toBe(true);
    expect(review.title).toBe("Connect an Tamsel account before reviewing uploads.");
    expect(button("Restore selected").title).toBe("Connect an Tamsel account before restoring.");
    expect(screen.getByText("2 local file(s) selected, 3.0 KB total.")).toBeTruthy();
    expect(screen.getByText("Connect Tamsel to load cloud items")).toBeTruthy();
    expect(h.sent("tamsel_set_session")).toEqual([]);
  });

  it("lists only preserved photos for the Photos facet, and an empty facet says so", async () => {
    const h = show({
      replies: {
        catalog_list_preserve_items: (payload: { extensions?: string[] }) =>
          payload.extensions?.includes("jpg")
            ? { ...PRESERVED, items: [PRESERVED.items[0]!], total: 1 }
            : payload.extensions
              ? { items: [], total: 0, counts: PRESERVED.counts }
              : PRESERVED,
      },
    });
    await screen.findByText("2 of 2 local all files loaded");
    fireEvent.change(screen.getByLabelText("File type"), { target: { value: "photos" } });
    await screen.findByText("1 of 1 local photos loaded");
    expect(screen.queryByText("notes.txt")).toBeNull();
    expect(h.sent("catalog_list_preserve_items").at(-1)).toEqual({
      status: "preserved",
      extensions: ["jpg", "jpeg", "png", "gif", "webp", "heic", "tif", "tiff"],
      limit: 200,
      offset: 0,
    });
    fireEvent.change(screen.getByLabelText("File type"), { target: { value: "audio" } });
    expect(await screen.findByText("No files match this facet.")).toBeTruthy();
  });

  it("leads to the preserve screen when nothing is preserved", async () => {
    const h = show();
    fireEvent.click(await screen.findByRole("button", { name: "Choose files for the archive" }));
    expect(h.visited).toEqual(["/cleanup/preserve"]);
  });

  it("when connected shows the account, the chosen album and its originals, and restores the chosen ones", async () => {
    show({
      credential: CREDENTIAL,
      stored: { [STORED_ALBUM_ID]: "a1" },
      replies: {
        tamsel_get_account: CONNECTED_ACCOUNT,
        tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }] },
        tamsel_list_originals: { originals: [originalRecord("o1", { sizeBytes: 12_000_000 }), originalRecord("o2", { status: "uploading" })] },
      },
    });
    expect(await screen.findByText("Connected", { selector: "[data-slot=tamsel-badge]" })).toBeTruthy();
    expect(screen.getByText("owner@example.test")).toBeTruthy();
    expect(await screen.findByText("Album: Trips")).toBeTruthy();
    const row = (await screen.findByLabelText("Select o1.jpg from Tamsel")).closest("tr")!;
    expect(within(row).getByText("Archived")).toBeTruthy();
    expect(within(row).getByText("11 MB")).toBeTruthy();
    expect(within(screen.getByLabelText("Select o2.jpg from Tamsel").closest("tr")!).getByText("Uploading")).toBeTruthy();
    expect(button("Disconnect this computer")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Select o1.jpg from Tamsel"));
    expect(screen.getByText("1 selected, 11 MB")).toBeTruthy();
    fireEvent.click(button("Restore selected"));
    expect(await screen.findByText("Review Tamsel restore")).toBeTruthy();
    expect(button("Choose a folder for 1 file(s)")).toBeTruthy();
  });

  it("opens the connect dialog with the stored address and starts pairing from it", async () => {
    const h = show({
      stored: { "norvo.tamsel.serverUrl": "https://archive.example.test" },
      replies: { tamsel_start_pairing: { status: "pending", userCode: "ABCD-1234", verifyUrl: "https://archive.example.test/device", expiresAt: 1 } },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Connect account" }));
    const field = await screen.findByPlaceholderText("https://archive.tamsel.example");
    expect((field as HTMLInputElement).value).toBe("https://archive.example.test");
    fireEvent.change(field, { target: { value: "" } });
    expect(button("Get a pairing code").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "https://archive.example.test" } });
    fireEvent.click(button("Get a pairing code"));
    expect(await screen.findByText("ABCD-1234")).toBeTruthy();
    expect(screen.getByText("Connecting", { selector: "[data-slot=tamsel-badge]" })).toBeTruthy();
    expect(button("Connect account").disabled).toBe(true);
    expect(h.opened).toEqual(["https://archive.example.test/device"]);
  });
});
