import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { installFakeBridge } from "../../../test/fakeBridge";
import { ConvertModeSidebarProvider, ReviewStep, SOURCE_HANDOFF_KEY, type ReviewRow } from "../../convert-wizard";
import { LocaleProvider } from "../../i18n";
import { useAudioConvertController } from "../controller/useAudioConvertController";
import { AudioConvertScreen } from "./AudioConvertScreen";
import { ReviewRowPlayer, SourcePlaybackDock, type RowPlaybackSupport } from "./RowPlayback";

beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(new Blob([new Uint8Array(64)], { type: "audio/wav" }))),
  );
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  vi.unstubAllGlobals();
  window.sessionStorage.clear();
});

function ConvertScreen() {
  const wizard = useAudioConvertController("convert");
  return <AudioConvertScreen operation="convert" navigate={() => {}} wizard={wizard} />;
}

function renderScreen() {
  return render(
    <LocaleProvider>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>
          <ConvertScreen />
        </BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </LocaleProvider>,
  );
}

const dock = () => screen.queryByRole("region", { name: "Source playback" });

describe("source list playback", () => {
  it("plays one file at a time in the screen's one dock, brought into view as each starts", async () => {
    installFakeBridge();
    window.sessionStorage.setItem(SOURCE_HANDOFF_KEY, JSON.stringify({ paths: ["/music/a.wav", "/music/b.wav"] }));
    renderScreen();
    const playA = await screen.findByRole("button", { name: "Play /music/a.wav" });
    expect(playA).toHaveAttribute("title", "Play");
    expect(dock()).toBeNull();

    fireEvent.click(playA);
    expect(within(dock()!).getByText("a.wav")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Stop /music/a.wav" })).toHaveAttribute("title", "Stop");
    expect(Element.prototype.scrollIntoView).toHaveBeenLastCalledWith({ behavior: "smooth", block: "nearest" });

    fireEvent.click(screen.getByRole("button", { name: "Play /music/b.wav" }));
    expect(screen.getAllByRole("region", { name: "Source playback" })).toHaveLength(1);
    expect(within(dock()!).getByText("b.wav")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Play /music/a.wav" })).toBeInTheDocument();
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledTimes(2);

    fireEvent.click(screen.getByRole("button", { name: "Stop /music/b.wav" }));
    expect(dock()).toBeNull();
  });

  it("closes the dock when its player is stopped or its file leaves the list", async () => {
    installFakeBridge();
    window.sessionStorage.setItem(SOURCE_HANDOFF_KEY, JSON.stringify({ paths: ["/music/a.wav", "/music/b.wav"] }));
    const { container } = renderScreen();
    fireEvent.click(await screen.findByRole("button", { name: "Play /music/a.wav" }));
    const audio = container.querySelector("section[aria-label='Source playback'] audio")!;
    await waitFor(() => expect(audio.getAttribute("src")).toMatch(/^blob:/));
    fireEvent.canPlay(audio);
    fireEvent.click(await within(dock()!).findByRole("button", { name: "Stop" }));
    expect(dock()).toBeNull();
    expect(screen.getByRole("button", { name: "Play /music/a.wav" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Play /music/b.wav" }));
    expect(dock()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove b.wav" }));
    await waitFor(() => expect(dock()).toBeNull());
  });

  it("tells a MIDI file's listener what happens before it sounds", () => {
    installFakeBridge();
    const support: RowPlaybackSupport = { fallback: () => new Promise(() => {}), remedies: undefined };
    const onStop = vi.fn();
    render(<SourcePlaybackDock path="/music/theme.MID" support={support} onStop={onStop} />);
    const banner = screen.getByRole("note");
    expect(within(banner).getByText("MIDI playback")).toBeInTheDocument();
    expect(within(banner).getByText("theme.MID")).toBeInTheDocument();
    expect(
      within(banner).getByText("MIDI has no audio of its own - FluidSynth + your soundfont render it before the player starts. First play is often slow."),
    ).toBeInTheDocument();
    expect(screen.getByText("Rendering MIDI with FluidSynth…")).toBeInTheDocument();
    expect(screen.getByText("First play can take a minute while the soundfont loads.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(onStop).toHaveBeenCalledTimes(1);
  });
});

const row = (id: string, inputFile: string, outputFormat = "mp3"): ReviewRow =>
  ({ id, inputFile, outputFile: inputFile.replace(/\.\w+$/, `.${outputFormat}`), outputFormat, decision: "convert", conflictKind: "none" });

function ReviewHarness({ rows, withSamplePreview = false }: { rows: ReviewRow[]; withSamplePreview?: boolean }) {
  // The screen keeps which row plays the same way: one row at a time.
  const [playing, setPlaying] = useState<string | null>(null);
  const support: RowPlaybackSupport = { fallback: async () => ({ mimeType: "audio/wav", base64: btoa("RIFF") }), remedies: undefined };
  return (
    <ReviewStep
      reviewRows={rows}
      pendingRowsCount={0}
      outputFormatsCount={2}
      plannedOutputCount={rows.length}
      reviewWorkerCount={1}
      sourceEntryCount={rows.length}
      searchFormatsCount={1}
      isPreparingBatch={false}
      isLoadingReviewRows={false}
      tableOptions={{
        onPreview: withSamplePreview ? () => {} : undefined,
        renderPreview: (r) => (
          <ReviewRowPlayer
            path={r.inputFile}
            expanded={playing === r.id}
            onExpand={() => setPlaying(r.id)}
            onCollapse={() => setPlaying((current) => (current === r.id ? null : current))}
            support={support}
          />
        ),
      }}
    />
  );
}

describe("Review row playback", () => {
  it("opens a compact player in the row and folds it away when stopped", async () => {
    installFakeBridge();
    const { container } = render(<ReviewHarness rows={[row("1", "/music/a.wav"), row("2", "/music/a.wav", "ogg"), row("3", "/music/b.wav")]} />);
    // One play button per source, on the first of its rows.
    expect(screen.getAllByRole("button", { name: /^Play \/music\// }).map((b) => b.getAttribute("aria-label"))).toEqual(["Play /music/a.wav", "Play /music/b.wav"]);

    fireEvent.click(screen.getByRole("button", { name: "Play /music/a.wav" }));
    const player = screen.getByRole("group", { name: "Preview of a.wav" });
    const audio = player.querySelector("audio")!;
    await waitFor(() => expect(audio.getAttribute("src")).toMatch(/^blob:/));
    await act(async () => {
      fireEvent.canPlay(audio);
    });
    expect(audio.paused).toBe(false);
    expect(within(player).queryByRole("slider", { name: "Preview volume" })).toBeNull();

    fireEvent.click(within(player).getByRole("button", { name: "Stop" }));
    expect(screen.queryByRole("group", { name: "Preview of a.wav" })).toBeNull();
    expect(screen.getByRole("button", { name: "Play /music/a.wav" })).toBeInTheDocument();
    expect(container.querySelectorAll("audio")).toHaveLength(0);
  });

  it("starting another row replaces the open player", () => {
    installFakeBridge();
    render(<ReviewHarness rows={[row("1", "/music/a.wav"), row("2", "/music/b.wav")]} />);
    fireEvent.click(screen.getByRole("button", { name: "Play /music/a.wav" }));
    fireEvent.click(screen.getByRole("button", { name: "Play /music/b.wav" }));
    expect(screen.queryByRole("group", { name: "Preview of a.wav" })).toBeNull();
    expect(screen.getByRole("group", { name: "Preview of b.wav" })).toBeInTheDocument();
  });

  it("leaves the row to the sample preview where the view offers one", () => {
    render(<ReviewHarness rows={[row("1", "/music/a.wav")]} withSamplePreview />);
    // The column header sorts by the same name; the row's own button is the kit's.
    expect(screen.getAllByRole("button", { name: "Preview" }).filter((button) => button.dataset.slot === "button")).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "Play /music/a.wav" })).toBeNull();
  });
});
