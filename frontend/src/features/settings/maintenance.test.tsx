import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SettingsStore } from "../../platform/settingsStore";
import { memoryStore } from "../../platform/storage";
import { LocaleProvider } from "../i18n";
import { ModuleRegistry } from "../registry";
import { openLogFolder, resetModuleSettings } from "./maintenance";
import { DiagnosticsCard, ResetCard } from "./MaintenanceCards";
// The modules as the app hands them to the registry at start.
import "../../app/composition";

function storesWith(entries: Record<string, unknown>, local: Record<string, string>) {
  const storage = memoryStore({ "norvo-suite::settings": JSON.stringify(entries), ...local });
  return { store: new SettingsStore({ storage }), storage };
}

const LOCAL = {
  "norvo-audio.recent-items.v1": "[]",
  "norvo-game-audio.recent-items.v1": "[]",
  "norvo-pictures.convert.v1": "{}",
};

describe("resetModuleSettings", () => {
  it.each<[string, string[], string[]]>([
    ["audio", ["__shell:theme", "pictures:quality", "audio-extra:x"], ["norvo-pictures.convert.v1"]],
    ["pictures", ["__shell:theme", "audio:format", "audio:bitrate", "audio-extra:x"], Object.keys(LOCAL)],
  ])("for %s removes its namespace's settings and only its own local keys", (moduleId, keptSettings, keptLocal) => {
    const { store, storage } = storesWith(
      { "__shell:theme": "dark", "audio:format": "mp3", "audio:bitrate": 320, "pictures:quality": 80, "audio-extra:x": 1 },
      LOCAL,
    );
    resetModuleSettings(moduleId, store, storage);
    const dump = storage.dump();
    expect(Object.keys(JSON.parse(dump["norvo-suite::settings"]!) as Record<string, unknown>)).toEqual(keptSettings);
    expect(Object.keys(dump).filter((key) => key !== "norvo-suite::settings")).toEqual(keptLocal);
  });

  it("goes on when local storage refuses", () => {
    const { store } = storesWith({ "audio:format": "mp3" }, {});
    const broken = { getItem: () => null, setItem: () => {}, removeItem: () => { throw new Error("denied"); } };
    expect(() => resetModuleSettings("audio", store, broken)).not.toThrow();
    expect(store.keysFor("audio")).toEqual([]);
  });
});

describe("openLogFolder", () => {
  it("makes the audio log folder and opens the suite's data folder, lower-cased on Linux", async () => {
    const made: string[] = [];
    const opened: string[] = [];
    await openLogFolder({ dataDir: async () => "/home/ada/.local/share/", mkdir: async (path) => void made.push(path), openPath: async (path) => void opened.push(path) });
    expect(made).toEqual(["/home/ada/.local/share/norvo-suite/audio/logs"]);
    expect(opened).toEqual(["/home/ada/.local/share/norvo-suite"]);
  });

  it("opens the folder even when the log folder cannot be made, and fails when opening fails", async () => {
    const openPath = vi.fn(async () => {});
    await openLogFolder({ dataDir: async () => "/data", mkdir: () => Promise.reject(new Error("read-only")), openPath });
    expect(openPath).toHaveBeenCalledWith("/data/norvo-suite");
    await expect(openLogFolder({ dataDir: async () => "/data", mkdir: async () => {}, openPath: () => Promise.reject("no file manager") })).rejects.toBe("no file manager");
  });
});

describe("maintenance cards", () => {
  const wrap = (node: React.ReactNode) => render(<LocaleProvider>{node}</LocaleProvider>);

  it("reads Opening… while the log folder opens and says when it could not", async () => {
    let fail!: (error: unknown) => void;
    wrap(<DiagnosticsCard open={() => new Promise((_resolve, reject) => (fail = reject))} />);
    fireEvent.click(screen.getByRole("button", { name: "open log folder" }));
    expect(screen.getByRole("button", { name: "Opening…" })).toBeDisabled();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => fail(new Error("no file manager")));
    expect(screen.getByRole("alert")).toHaveTextContent("Could not open the conversion log folder.");
    expect(screen.getByRole("button", { name: "open log folder" })).toBeEnabled();
  });

  it("resets the preselected first module and reads Reset done for 1.5 seconds", async () => {
    const reset = vi.fn();
    wrap(<ResetCard profile={ModuleRegistry} reset={reset} />);
    expect(screen.getByRole("combobox", { name: "Module to reset" })).toHaveTextContent(ModuleRegistry.modules[0]!.displayName);
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole("button", { name: "Reset" }));
      expect(reset).toHaveBeenCalledWith(ModuleRegistry.modules[0]!.id);
      expect(screen.getByRole("button", { name: "Reset done" })).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTime(1_499));
      expect(screen.getByRole("button", { name: "Reset done" })).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.getByRole("button", { name: "Reset" })).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });
});
