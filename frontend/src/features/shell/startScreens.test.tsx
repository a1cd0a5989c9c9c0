import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../app/App";
import { isFirstLaunchPending, whenFirstLaunchSettled } from "../../lib/firstLaunchGate";
import { SUITE_LINKS } from "../../lib/suiteLinks";
import { settingsStore } from "../../platform/settingsStore";
import { answerFirstLaunch } from "../../test/firstLaunch";

// The window icon is drawn on a 2D canvas, which the test page lacks.
vi.mock("../theme/windowIcon", () => ({ syncWindowIcon: vi.fn(async () => {}) }));

function at(path: string) {
  window.history.replaceState({}, "", path);
}

beforeEach(() => at("/"));
afterEach(() => at("/"));

describe("first launch in the shell", () => {
  it("shows only the welcome over the chrome until it is accepted, and holds back work that waits for it", async () => {
    at("/settings");
    render(<App />);
    expect(screen.getByRole("alertdialog", { name: "First launch setup" })).toBeInTheDocument();
    // The chrome stays, the routed screen does not render behind the dialog.
    expect(document.querySelector("[data-slot=title-bar]")).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Settings" })).toBeNull();
    expect(isFirstLaunchPending()).toBe(true);
    let settled = false;
    void whenFirstLaunchSettled().then(() => (settled = true));

    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("heading", { name: "Settings" })).toBeInTheDocument();
    await vi.waitFor(() => expect(settled).toBe(true));
    expect(isFirstLaunchPending()).toBe(false);
  });
});

describe("launcher", () => {
  beforeEach(answerFirstLaunch);

  it("offers every module of the profile: Open for those switched on, Read more for the others", () => {
    render(<App />);
    const tools = screen.getByRole("region", { name: "Norvo Suite tools" });
    const cards = within(tools).getAllByRole("button");
    expect(cards.map((card) => card.getAttribute("aria-label"))).toEqual(["Open Norvo Audio", "Open Norvo Picture", "Open Norvo Video", "Read more Norvo Catalog"]);
    expect(cards.map((card) => card.closest("li")?.getAttribute("data-position"))).toEqual(["0", "1", "2", "3"]);
    const catalog = cards[3]!;
    expect(catalog).toHaveTextContent("Organize and archive.");
    for (const chip of ["Duplicate detection", "Metadata cleanup", "Safe renaming", "Library organization"]) expect(catalog).toHaveTextContent(chip);
    expect(within(cards[0]!).getByText("Open")).toHaveAttribute("data-ready", "true");
    expect(within(catalog).getByText("Read more")).not.toHaveAttribute("data-ready");

    const opened = vi.spyOn(window, "open").mockImplementation(() => null);
    fireEvent.click(catalog);
    expect(opened).toHaveBeenCalledWith(SUITE_LINKS.website, "_blank", "noopener,noreferrer");
    expect(window.location.pathname).toBe("/");
  });

  it("opens a module with the sidebar expanded, and keeps it expanded", () => {
    settingsStore().set("__shell", "sidebarCollapsed", true);
    render(<App />);
    expect(screen.getByRole("complementary")).toHaveAttribute("data-collapsed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Open Norvo Picture" }));
    expect(window.location.pathname).toBe("/pictures/convert");
    expect(screen.getByRole("complementary")).not.toHaveAttribute("data-collapsed");
    expect(settingsStore().get("__shell", "sidebarCollapsed", null)).toBe(false);
  });

  it("reads the capabilities without announcing their separators", () => {
    render(<App />);
    const line = screen.getByRole("group", { name: "Shared suite capabilities" });
    expect(line).toHaveTextContent("100% local · Huge batches · Smart Presets · Saved jobs · Full hardware use · Advanced metadata");
    const separators = [...line.querySelectorAll("[aria-hidden=true]")].map((node) => node.textContent);
    expect(separators).toEqual(Array(5).fill(" · "));
  });
});
