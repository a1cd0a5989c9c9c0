import { act, render, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { resetSettingsStoreForTests, settingsStore } from "../../platform/settingsStore";
import { effectiveMode, resolvePaletteId } from "./palettes";
import { ThemeProvider, useTheme } from "./ThemeProvider";
import { syncWindowIcon } from "./windowIcon";

function seed(entries: Record<string, unknown>) {
  localStorage.setItem("norvo-suite::settings", JSON.stringify(entries));
  resetSettingsStoreForTests();
}

function renderTheme() {
  return renderHook(() => useTheme(), { wrapper: ({ children }) => <ThemeProvider>{children}</ThemeProvider> });
}

describe("palettes", () => {
  it.each([
    ["github-light", "git"],
    ["github", "git"],
    ["nord-dark", "nord"],
    ["dracula", "dracula"],
    ["unknown", "norvo-suite"],
    [7, "norvo-suite"],
  ])("resolves %j to %s", (stored, id) => {
    expect(resolvePaletteId(stored)).toBe(id);
  });

  it.each([
    ["gold", "light", "light"],
    ["gold", "dark", "dark"],
    ["dracula", "light", "dark"],
    ["catppuccin-latte", "dark", "light"],
    ["high-contrast", "light", "light"],
  ] as const)("%s in %s mode paints %s", (id, mode, expected) => {
    expect(effectiveMode(id, mode)).toBe(expected);
  });
});

describe("ThemeProvider", () => {
  it("resolves a stored system mode once and writes the result back", () => {
    seed({ "__shell:theme": "system" });
    vi.spyOn(window, "matchMedia").mockImplementation((q) => ({ matches: q.includes("dark") }) as MediaQueryList);
    const { result } = renderTheme();
    expect(result.current.colorMode).toBe("dark");
    expect(settingsStore().get("__shell", "theme", null)).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("shows an aliased palette and stores chosen palettes by their id", () => {
    seed({ "__shell:colorTheme": "github-light", "__shell:theme": "light" });
    const { result } = renderTheme();
    expect(result.current.colorTheme).toBe("git");
    expect(document.documentElement.dataset.theme).toBe("git");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    act(() => result.current.setColorTheme("dracula"));
    expect(settingsStore().get("__shell", "colorTheme", null)).toBe("dracula");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    act(() => result.current.setColorMode("dark"));
    expect(settingsStore().get("__shell", "theme", null)).toBe("dark");
    expect(result.current.resolvedTheme).toBe("dark");
  });

  it("falls back to dark and the default palette for values of the wrong shape", () => {
    seed({ "__shell:theme": 3, "__shell:colorTheme": "neon" });
    const { result } = renderTheme();
    expect(result.current.colorMode).toBe("dark");
    expect(result.current.colorTheme).toBe("norvo-suite");
  });

  it("fails clearly outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Probe() {
      useTheme();
      return null;
    }
    expect(() => render(<Probe />)).toThrow("useTheme: missing ThemeProvider");
  });
});

describe("syncWindowIcon", () => {
  const mark = { width: 512, height: 256 } as unknown as HTMLImageElement;

  function canvasStub(calls: unknown[][]) {
    return () =>
      ({
        getContext: () => ({
          drawImage: (...args: unknown[]) => calls.push(["drawImage", ...args.slice(1)]),
          fillRect: () => {},
          set fillStyle(value: string) {
            calls.push(["fillStyle", value]);
          },
          set globalCompositeOperation(value: string) {
            calls.push(["composite", value]);
          },
        }),
        toBlob: (done: (b: Blob) => void) => done(new Blob([new Uint8Array([137, 80, 78, 71])])),
      }) as unknown as HTMLCanvasElement;
  }

  it("centres the scaled mark, recolours it to the accent and sets the PNG", async () => {
    const calls: unknown[][] = [];
    const setIcon = vi.fn(async () => {});
    await syncWindowIcon({ loadMark: async () => mark, createCanvas: canvasStub(calls), readAccent: () => "#65a7ff", setIcon });
    expect(calls).toEqual([["drawImage", 0, 64, 256, 128], ["composite", "source-in"], ["fillStyle", "#65a7ff"]]);
    expect(setIcon).toHaveBeenCalledWith(new Uint8Array([137, 80, 78, 71]));
  });

  it("lets only the last of overlapping synchronisations reach the window", async () => {
    const setIcon = vi.fn(async () => {});
    let releaseFirst!: () => void;
    const slowMark = new Promise<HTMLImageElement>((resolve) => (releaseFirst = () => resolve(mark)));
    const first = syncWindowIcon({ loadMark: () => slowMark, createCanvas: canvasStub([]), readAccent: () => "#111", setIcon });
    await syncWindowIcon({ loadMark: async () => mark, createCanvas: canvasStub([]), readAccent: () => "#222", setIcon });
    releaseFirst();
    await first;
    expect(setIcon).toHaveBeenCalledTimes(1);
  });

  it("logs a failure and changes nothing", async () => {
    const warn = vi.fn();
    const setIcon = vi.fn(async () => {});
    await syncWindowIcon({
      loadMark: async () => mark,
      createCanvas: () => ({ getContext: () => null }) as unknown as HTMLCanvasElement,
      readAccent: () => "#000",
      setIcon,
      warn,
    });
    expect(warn).toHaveBeenCalledWith("[theme] window icon sync failed", new Error("2D canvas unavailable for window icon"));
    expect(setIcon).not.toHaveBeenCalled();
  });
});
