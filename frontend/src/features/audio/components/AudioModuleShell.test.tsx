import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { ConvertModeSidebarProvider } from "../../convert-wizard";
import { explorerBindingRegistry } from "../../explorer-convert";
import { FlowStore, JobsContext, type FlowId, type JobsContextValue } from "../../jobs";
import { loadRecentAudioItems } from "../model/recentItems";
import { AudioModuleShell } from "./AudioModuleShell";

function jobsWith(store: FlowStore): JobsContextValue {
  const empty = new Set<string>();
  const others = new Map<FlowId, FlowStore>();
  const other = (flowId: FlowId) => others.get(flowId) ?? others.set(flowId, new FlowStore()).get(flowId)!;
  return {
    getStore: (flowId: FlowId) => (flowId === "audio.convert" ? store : other(flowId)),
    activeRoutes: () => empty,
    subscribeActive: () => () => {},
    getActiveSnapshot: () => empty,
  };
}

function renderShell(path: string) {
  const store = new FlowStore();
  const context = jobsWith(store);
  const wrap = (node: ReactNode) => (
    <JobsContext.Provider value={context}>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>{node}</BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </JobsContext.Provider>
  );
  const view = render(wrap(<AudioModuleShell path={path} navigate={() => {}} />));
  return { store, compressStore: context.getStore("audio.compress"), ...view, go: (next: string) => view.rerender(wrap(<AudioModuleShell path={next} navigate={() => {}} />)) };
}

describe("audio module shell", () => {
  it("keeps one file-manager binding registered on every audio route until the module closes", () => {
    const { go, unmount } = renderShell("/audio/convert");
    const binding = explorerBindingRegistry.current("audio");
    expect(binding).toBeDefined();
    expect(binding!.isBusy()).toBe(false);

    for (const path of ["/audio/quality-guide", "/audio/rip-cd", "/audio/migrate-library", "/audio/compress", "/audio/metadata"]) {
      go(path);
      expect(explorerBindingRegistry.current("audio")).toBe(binding);
    }
    // The placeholder of an audio route with no screen keeps its route out of the text a person reads.
    go("/audio/no-such-screen");
    expect(explorerBindingRegistry.current("audio")).toBe(binding);
    const placeholder = document.querySelector('[data-slot="module-placeholder"]')!;
    expect(placeholder).toHaveAttribute("data-route", "/audio/no-such-screen");
    expect(placeholder.textContent).not.toContain("/audio/");

    unmount();
    expect(explorerBindingRegistry.current("audio")).toBeUndefined();
  });

  it("keeps a draft of its own on Convert and on Compress", () => {
    const { store, compressStore, go } = renderShell("/audio/convert");
    act(() => {
      store.setMany({ sourceEntries: [{ kind: "file", path: "/music/song.flac", displayName: "song.flac" }], outputPath: "/music/mp3", step: "setup-output" });
    });
    go("/audio/compress");
    expect(screen.getByText("Pick your audio files")).toBeInTheDocument();
    expect(screen.queryByText("song.flac")).toBeNull();
    act(() => {
      compressStore.setMany({ sourceEntries: [{ kind: "file", path: "/music/big.wav", displayName: "big.wav" }], outputPath: "/music/small" });
    });
    expect(screen.getByText("big.wav")).toBeInTheDocument();

    go("/audio/convert");
    expect(store.get("sourceEntries", [])).toEqual([{ kind: "file", path: "/music/song.flac", displayName: "song.flac" }]);
    expect(store.get("outputPath", "")).toBe("/music/mp3");
    expect(screen.queryByText("big.wav")).toBeNull();
  });

  it("applies a named preset's formats while another audio screen is shown", () => {
    const { store } = renderShell("/audio/metadata");
    act(() => {
      window.dispatchEvent(new CustomEvent("norvo-audio-named-preset-applied", { detail: { outputFormat: "flac", outputFormats: ["flac"] } }));
    });
    expect(store.get("outputFormats", [])).toEqual(["flac"]);
  });

  it("remembers the input and output folders once a run is under way, from any audio route", () => {
    const { store } = renderShell("/audio/rip-cd");
    act(() => {
      store.setMany({
        sourceEntries: [
          { kind: "file", path: "/music/loose.wav", displayName: "loose.wav" },
          { kind: "folder", path: "/music/Albums", displayName: "Albums" },
        ],
        outputPath: "/music/Converted",
        step: "setup-output",
      });
    });
    expect(loadRecentAudioItems()).toEqual([]);

    act(() => store.set("step", "progress"));
    // Progress frames change the flow many times; the list is written again only when the run's folders change.
    act(() => store.set("progressIndex", 3));
    const items = loadRecentAudioItems();
    expect(items.map(({ path, label, kind }) => ({ path, label, kind }))).toEqual([
      { path: "/music/Converted", label: "Converted", kind: "convert-output" },
      { path: "/music/Albums", label: "Albums", kind: "convert-input" },
    ]);
  });

  it("keeps the library migration where it was while other audio screens are shown", () => {
    const { go } = renderShell("/audio/migrate-library");
    expect(screen.getByText("Pick your library export")).toBeInTheDocument();
    const drop = document.querySelector('[data-slot="library-drop-area"]')!;
    fireEvent.drop(drop, { dataTransfer: { files: [new File(["<plist/>"], "Library.XML")] } });
    expect(screen.getByText("Library.XML")).toBeInTheDocument();
    fireEvent.drop(drop, { dataTransfer: { files: [new File(["x"], "Library.txt")] } });
    expect(screen.getByRole("alert")).toHaveTextContent("Drop a Library.xml export file.");
    go("/audio/rip-cd");
    expect(screen.queryByText("Library.XML")).not.toBeInTheDocument();
    go("/audio/migrate-library");
    expect(screen.getByText("Library.XML")).toBeInTheDocument();
    expect(screen.getByText("1 of 3")).toBeInTheDocument();
  });
});
