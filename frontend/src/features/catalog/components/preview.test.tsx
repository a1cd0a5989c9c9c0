import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CatalogPreviewPage } from "./CatalogPreviewPage";
import { CleanupModuleShell } from "./CleanupModuleShell";

const dialog = () => screen.getByRole("dialog");

function choose(name: string) {
  fireEvent.click(screen.getByRole("button", { name: /▾$/ }));
  fireEvent.click(screen.getByRole("option", { name }));
}

describe("CatalogPreviewPage", () => {
  it("opens on the first collection and switches with the chooser, which then closes", () => {
    render(<CatalogPreviewPage view="organize" />);
    expect(screen.getByText("UI preview · Example collections and files. Actions are simulated; no files or accounts are changed.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Family memories ▾" })).toBeTruthy();
    expect(screen.getByText("18,426 files · 126.4 GB")).toBeTruthy();
    choose("Old laptop");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByText("7,293 files · 38.2 GB")).toBeTruthy();
  });

  it("a tool opens a dialog that proposes for the chosen collection and changes nothing", () => {
    render(<CatalogPreviewPage view="organize" />);
    choose("Summer trips");
    fireEvent.click(screen.getByRole("button", { name: /^Arrange folders/ }));
    expect(within(dialog()).getByRole("heading", { name: "Arrange folders" })).toBeTruthy();
    expect(dialog()).toHaveTextContent("UI preview only. No files, backups or accounts will change.");
    expect(dialog()).toHaveTextContent("Collection: Summer trips");
    expect(dialog()).toHaveTextContent("DCIM/100CANON → Photos/2018/July");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Close preview" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["Family memories", "Two checked copies on separate devices. Last check found no differences.", ["Last check passed", "Last check passed"]],
    ["Old laptop", "Only one saved copy exists. Add a copy on another device to protect against losing this one.", ["Last check passed"]],
    ["Summer trips", "USB photo drive is offline. Reconnect it before checking that copy again.", ["Offline", "Last check passed"]],
  ])("protect shows the copies of %s", (name, notice, badges) => {
    render(<CatalogPreviewPage view="protect" />);
    // The library list at the bottom selects a collection by its health.
    const across = screen.getByRole("region", { name: "Across your Library" });
    const health = { "Family memories": "2 checked copies", "Old laptop": "Only 1 copy", "Summer trips": "Drive offline" }[name]!;
    fireEvent.click(within(across).getByRole("button", { name: health }));
    expect(screen.getByText(notice)).toBeTruthy();
    expect(screen.getByText(`Copies of ${name}`)).toBeTruthy();
    const rows = within(screen.getByRole("list", { name: "Saved locations" })).getAllByRole("listitem");
    expect(rows.map((row) => (row.textContent?.includes("Offline") ? "Offline" : "Last check passed"))).toEqual(badges);
  });

  it.each([
    ["+ Add another copy", "Add another copy", "Save another checked copy to a separate device."],
    ["Verify copies", "Verify copies", "Offline copies remain unchecked."],
    ["Explore cloud archive", "Tamsel cloud archive", "No cloud account is connected in this UI preview."],
  ])("%s opens its simulated dialog", (button, title, text) => {
    render(<CatalogPreviewPage view="protect" />);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(within(dialog()).getByRole("heading", { name: title })).toBeTruthy();
    expect(dialog()).toHaveTextContent(text);
    if (title !== "Tamsel cloud archive") {
      expect(dialog()).toHaveTextContent("Collection: Family memories · 18,426 files · 126.4 GB");
      expect(dialog()).toHaveTextContent("Example plan only. Actual copying and verification are not connected to this UI yet.");
    }
  });
});

describe("CleanupModuleShell", () => {
  it("sends the overview to the library and shows the previews on their routes", () => {
    const navigate = vi.fn();
    const { rerender } = render(<CleanupModuleShell path="/cleanup/overview" navigate={navigate} />);
    expect(navigate).toHaveBeenCalledWith("/cleanup/library");
    rerender(<CleanupModuleShell path="/cleanup/protect" navigate={navigate} />);
    expect(screen.getByRole("heading", { name: "Protect" })).toBeTruthy();
    rerender(<CleanupModuleShell path="/cleanup/organize" navigate={navigate} />);
    expect(screen.getByRole("heading", { name: "Organize" })).toBeTruthy();
  });
});
