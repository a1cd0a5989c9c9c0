import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { settingsStore } from "../../platform/settingsStore";
import { memoryStore, type KeyValueStorage } from "../../platform/storage";
import { LocaleProvider } from "../i18n";
import { MANIFESTS } from "../../app/modules";
import { ModuleRegistry, type ModuleManifest, type SuiteProfile } from "../registry";
import { ThemeProvider } from "../theme";
import { SettingsScreen } from "./SettingsScreen";
import { ACTIVE_TAB_KEY } from "./tabs";

// The window icon is drawn on a 2D canvas, which the test page lacks.
vi.mock("../theme/windowIcon", () => ({ syncWindowIcon: vi.fn(async () => {}) }));

function panelOf(name: string): () => Promise<() => React.ReactElement> {
  return async () =>
    function Panel() {
      return <p>{name} panel</p>;
    };
}

// The registry's modules with panels that say whose they are, so a test sees
// which panel shows where without loading the modules' own code.
const profile: SuiteProfile = {
  ...ModuleRegistry,
  modules: MANIFESTS.map((module): ModuleManifest => ({ ...module, settingsPanel: panelOf(module.shortName) })),
};

function renderSettings({ storage = memoryStore(), devBuild = false, withProfile = profile }: { storage?: KeyValueStorage; devBuild?: boolean; withProfile?: SuiteProfile } = {}) {
  return render(
    <LocaleProvider>
      <ThemeProvider>
        <SettingsScreen profile={withProfile} devBuild={devBuild} storage={storage} devModePanel={panelOf("Dev")} />
      </ThemeProvider>
    </LocaleProvider>,
  );
}

const tabNames = () => within(screen.getByRole("tablist", { name: "Settings sections" })).getAllByRole("tab").map((tab) => tab.getAttribute("aria-label") ?? tab.textContent);
const selectedTab = () => screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.id;
const setProduct = (id: string, on: boolean) => act(() => settingsStore().set("__shell", `product-enabled.${id}`, on));

describe("settings tabs", () => {
  it("names each tab, ties it to its panel and shows module tabs with their stickers", async () => {
    renderSettings();
    expect(tabNames()).toEqual(["General", "Appearance", "Audio", "Picture, free beta", "Video, free beta"]);
    const picture = screen.getByRole("tab", { name: "Picture, free beta" });
    expect(picture).toHaveAttribute("id", "settings-tab-pictures");
    expect(picture).toHaveAttribute("aria-controls", "settings-panel-pictures");
    expect(picture.style.getPropertyValue("--tab-accent")).toBe("var(--primary)");
    // Only the selected tab is a tab stop.
    expect(screen.getAllByRole("tab").map((tab) => tab.tabIndex)).toEqual([0, -1, -1, -1, -1]);

    fireEvent.click(picture);
    const panel = document.getElementById("settings-panel-pictures")!;
    expect(panel).toHaveAttribute("aria-labelledby", "settings-tab-pictures");
    expect(await within(panel).findByText("Picture panel")).toBeInTheDocument();
  });

  it("moves between tabs with the arrow keys, Home and End", () => {
    renderSettings();
    const list = screen.getByRole("tablist");
    fireEvent.keyDown(list, { key: "ArrowRight" });
    expect(selectedTab()).toBe("settings-tab-appearance");
    expect(document.activeElement?.id).toBe("settings-tab-appearance");
    fireEvent.keyDown(list, { key: "End" });
    expect(selectedTab()).toBe("settings-tab-video");
    fireEvent.keyDown(list, { key: "ArrowRight" });
    expect(selectedTab()).toBe("settings-tab-general");
    fireEvent.keyDown(list, { key: "ArrowLeft" });
    expect(selectedTab()).toBe("settings-tab-video");
    fireEvent.keyDown(list, { key: "Home" });
    expect(selectedTab()).toBe("settings-tab-general");
  });

  const throwing: KeyValueStorage = {
    getItem: () => {
      throw new Error("no session storage");
    },
    setItem: () => {
      throw new Error("no session storage");
    },
    removeItem: () => {},
  };

  it.each<{ name: string; stored?: string; devBuild?: boolean; off?: string[]; storage?: KeyValueStorage; tab: string }>([
    { name: "a stored module tab", stored: "pictures", tab: "settings-tab-pictures" },
    { name: "a stored Appearance tab", stored: "__appearance__", tab: "settings-tab-appearance" },
    { name: "a stored video tab with video switched off", stored: "video", off: ["video"], tab: "settings-tab-general" },
    { name: "Dev Mode in a build without developer tools", stored: "__dev-mode", tab: "settings-tab-general" },
    { name: "Dev Mode in a developer build", stored: "__dev-mode", devBuild: true, tab: "settings-tab-dev-mode" },
    { name: "an unknown stored tab", stored: "hello", tab: "settings-tab-general" },
    { name: "session storage that throws", storage: throwing, tab: "settings-tab-general" },
  ])("opens on the right tab with $name", ({ stored, devBuild, off = [], storage, tab }) => {
    for (const id of off) settingsStore().set("__shell", `product-enabled.${id}`, false);
    const session = storage ?? memoryStore(stored ? { [ACTIVE_TAB_KEY]: stored } : {});
    renderSettings({ storage: session, devBuild });
    expect(selectedTab()).toBe(tab);
    expect(screen.queryByRole("tab", { name: "Dev Mode" }) !== null).toBe(devBuild === true);
  });

  it("keeps the selection for the session", () => {
    const session = memoryStore();
    renderSettings({ storage: session });
    fireEvent.click(screen.getByRole("tab", { name: "Video, free beta" }));
    expect(session.getItem(ACTIVE_TAB_KEY)).toBe("video");
  });

  it("adds the catalog's tab when it is switched on, and returns to General when it is switched off on its tab", async () => {
    const session = memoryStore();
    renderSettings({ storage: session });
    expect(screen.queryByRole("tab", { name: "Catalog, free alpha" })).toBeNull();
    setProduct("cleanup", true);
    fireEvent.click(screen.getByRole("tab", { name: "Catalog, free alpha" }));
    expect(await screen.findByText("Catalog panel")).toBeInTheDocument();

    setProduct("cleanup", false);
    expect(screen.queryByRole("tab", { name: "Catalog, free alpha" })).toBeNull();
    expect(selectedTab()).toBe("settings-tab-general");
    expect(session.getItem(ACTIVE_TAB_KEY)).toBe("__general__");
  });

  it("with one module panel shows no module tabs and puts the panel under the General cards", async () => {
    for (const id of ["pictures", "video"]) settingsStore().set("__shell", `product-enabled.${id}`, false);
    renderSettings();
    expect(tabNames()).toEqual(["General", "Appearance"]);
    const general = document.getElementById("settings-panel-general")!;
    expect(await within(general).findByText("Audio panel")).toBeInTheDocument();
    // The panel comes after the cards.
    const products = within(general).getByText("Products");
    expect(products.compareDocumentPosition(within(general).getByText("Audio panel")) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("leaves modules without a panel out of the tabs", () => {
    const noVideoPanel = { ...profile, modules: profile.modules.map((m) => (m.id === "video" ? { ...m, settingsPanel: undefined } : m)) };
    renderSettings({ withProfile: noVideoPanel });
    expect(tabNames()).toEqual(["General", "Appearance", "Audio", "Picture, free beta"]);
  });
});

describe("settings panels", () => {
  it("loads a panel on first display, keeps it, and contains a failing one", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let loads = 0;
    const broken: SuiteProfile = {
      ...profile,
      modules: profile.modules.map((m) => {
        // A loader of its own, so this test sees the panel load.
        if (m.id === "audio") return { ...m, settingsPanel: panelOf("Audio") };
        if (m.id === "pictures") return { ...m, settingsPanel: () => Promise.reject(new Error("chunk missing")) };
        if (m.id === "video") {
          return {
            ...m,
            settingsPanel: async () => {
              loads += 1;
              return function Explodes(): React.ReactElement {
                throw new Error("render failed");
              };
            },
          };
        }
        return m;
      }),
    };
    renderSettings({ withProfile: broken });
    fireEvent.click(screen.getByRole("tab", { name: "Audio" }));
    expect(screen.getByText("Loading module settings…")).toBeInTheDocument();
    expect(await screen.findByText("Audio panel")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("tab", { name: "Picture, free beta" }));
    const failure = "This settings panel is not available in the browser preview. General and Appearance settings remain available.";
    expect(await within(document.getElementById("settings-panel-pictures")!).findByText(failure)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Video, free beta" }));
    expect(await within(document.getElementById("settings-panel-video")!).findByText(failure)).toBeInTheDocument();

    // The other tabs still work, and a panel once shown stays mounted.
    fireEvent.click(screen.getByRole("tab", { name: "Audio" }));
    expect(screen.getByText("Audio panel")).toBeVisible();
    fireEvent.click(screen.getByRole("tab", { name: "Video, free beta" }));
    expect(loads).toBe(1);
  });

  it("says the desktop sentence inside the desktop app", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.__WEBSHELL__ = {} as typeof window.__WEBSHELL__;
    const broken = { ...profile, modules: profile.modules.map((m) => (m.id === "audio" ? { ...m, settingsPanel: () => Promise.reject(new Error("gone")) } : m)) };
    renderSettings({ withProfile: broken });
    fireEvent.click(screen.getByRole("tab", { name: "Audio" }));
    expect(await screen.findByText("This settings panel could not load. You can still use the other Settings sections.")).toBeInTheDocument();
  });
});

describe("general and appearance", () => {
  it("puts the shell's cards in their order and leaves out the analytics card without analytics", () => {
    renderSettings();
    const general = document.getElementById("settings-panel-general")!;
    expect(within(general).getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(["Updates", "Products", "Reset to defaults", "Diagnostics", "Feedback"]);
  });

  it.each([
    ["Dracula", false],
    ["Gold", true],
    ["Nord", true],
    ["Tokyo Night", false],
  ])("choosing %s shows the colour-mode switch: %s", (palette, shown) => {
    renderSettings();
    fireEvent.click(screen.getByRole("tab", { name: "Appearance" }));
    const list = screen.getByRole("listbox", { name: "Color theme" });
    fireEvent.click(within(list).getByText(palette).closest("[role=option]")!);
    expect(within(list).getByText(palette).closest("[role=option]")).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByRole("group", { name: "Color mode" }) !== null).toBe(shown);
  });

  it("changes the screen's language at once", async () => {
    renderSettings();
    fireEvent.click(screen.getByRole("tab", { name: "Appearance" }));
    const user = userEvent.setup();
    await user.click(screen.getByRole("combobox", { name: "Language" }));
    await user.click(await screen.findByRole("option", { name: "Deutsch" }));
    expect(await screen.findByRole("tab", { name: "Darstellung" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tablist", { name: "Einstellungsbereiche" })).toBeInTheDocument();
  });

  it("offers a preview whose controls change no setting", () => {
    renderSettings();
    fireEvent.click(screen.getByRole("tab", { name: "Appearance" }));
    const before = window.localStorage.getItem("norvo-suite::settings");
    const preview = screen.getByRole("region", { name: "Preview" });
    for (const label of ["Convert", "Back", "Review", "Reset", "Next"]) fireEvent.click(within(preview).getByRole("button", { name: label }));
    fireEvent.click(within(preview).getByText("Keep existing metadata"));
    expect(within(preview).getByRole("checkbox", { name: "Keep existing metadata" })).toHaveAttribute("aria-checked", "false");
    expect(within(preview).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "62");
    expect(within(preview).getByRole("textbox")).toHaveValue("My Album - 01 Track Title.flac");
    expect(window.localStorage.getItem("norvo-suite::settings")).toBe(before);
  });
});
