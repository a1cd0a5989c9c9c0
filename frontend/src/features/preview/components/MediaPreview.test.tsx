import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { PREVIEW_VOLUME_KEY } from "../model/volume";
import { MediaPreview, type PreviewSidecarFallback } from "./MediaPreview";
import { PreviewAudioPlayer } from "./PreviewAudioPlayer";

const WAV = { mimeType: "audio/wav", base64: btoa("RIFF....WAVEfmt ") };

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn(async () => new Response(new Blob([new Uint8Array(64)], { type: "audio/wav" })));
  vi.stubGlobal("fetch", fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const fetchedUrls = () => fetchMock.mock.calls.map((call) => String(call[0]));
const audioElement = (container: HTMLElement) => container.querySelector("audio")!;
const previewState = (container: HTMLElement) => container.querySelector("[data-slot=media-preview]")?.getAttribute("data-preview-state");

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("where a preview starts", () => {
  it("decodes a FLAC through the module process without reading it natively", async () => {
    installFakeBridge();
    const fallback = vi.fn<PreviewSidecarFallback>(async () => WAV);
    const { container } = render(<MediaPreview path="/music/a.flac" kind="auto" sidecarFallback={fallback} />);
    const badge = await screen.findByText("generated preview");
    expect(badge).toHaveAttribute("title", "Generated preview because this format cannot play directly in the app.");
    expect(fallback).toHaveBeenCalledWith("/music/a.flac", expect.any(AbortSignal));
    await waitFor(() => expect(audioElement(container).getAttribute("src")).toMatch(/^blob:/));
    expect(fetchedUrls().some((url) => url.startsWith("asset:"))).toBe(false);
  });

  it("plays the same FLAC natively when no module process can decode it", async () => {
    installFakeBridge();
    const { container } = render(<MediaPreview path="/music/a.flac" kind="audio" />);
    expect(previewState(container)).toBe("native");
    await waitFor(() => expect(audioElement(container).getAttribute("src")).toMatch(/^blob:/));
    expect(fetchedUrls()[0]).toBe("asset://localhost/%2Fmusic%2Fa.flac");
  });

  it("falls back to the module when the web view cannot play the file, and says so plainly without one", async () => {
    installFakeBridge();
    const fallback = vi.fn<PreviewSidecarFallback>(async () => WAV);
    const withFallback = render(<MediaPreview path="/music/a.m4a" kind="auto" sidecarFallback={fallback} />);
    await waitFor(() => expect(audioElement(withFallback.container).getAttribute("src")).toMatch(/^blob:/));
    expect(fallback).not.toHaveBeenCalled();
    fireEvent.error(audioElement(withFallback.container));
    expect(await screen.findByText("generated preview")).toBeInTheDocument();
    expect(fallback).toHaveBeenCalledTimes(1);
    withFallback.unmount();

    const alone = render(<MediaPreview path="/music/a.m4a" kind="auto" />);
    await waitFor(() => expect(audioElement(alone.container).getAttribute("src")).toMatch(/^blob:/));
    fireEvent.error(audioElement(alone.container));
    expect(await screen.findByText("Preview is not available for this file format.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(screen.queryByRole("button", { name: "What to do" })).toBeNull();
  });

  it("names files it cannot preview", () => {
    const { rerender } = render(<MediaPreview path="/docs/a.docx" kind="auto" />);
    expect(screen.getByText("Word, Excel, and other Office documents are not previewable yet.")).toBeInTheDocument();
    rerender(<MediaPreview path="/data/blob.bin" kind="auto" />);
    expect(screen.getByText("Preview not available for this file type.")).toBeInTheDocument();
  });
});

describe("a decode in progress", () => {
  it("shows the loading message with a Stop button and ignores a superseded answer", async () => {
    installFakeBridge();
    const first = deferred<typeof WAV>();
    const fallback = vi.fn<PreviewSidecarFallback>().mockReturnValueOnce(first.promise).mockResolvedValueOnce(WAV);
    const onStop = vi.fn();
    const { rerender, container } = render(<MediaPreview path="/music/a.mid" kind="auto" sidecarFallback={fallback} loadingMessage="Rendering…" onStop={onStop} />);
    expect(screen.getByText("Rendering…")).toBeInTheDocument();
    await waitFor(() => expect(fallback).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(onStop).toHaveBeenCalledTimes(1);

    rerender(<MediaPreview path="/music/b.mid" kind="auto" sidecarFallback={fallback} loadingMessage="Rendering…" onStop={onStop} />);
    expect(fallback.mock.calls[0]![1].aborted).toBe(true);
    expect(await screen.findByText("MIDI preview")).toHaveAttribute("title", "MIDI was rendered to audio for preview.");
    // The first file's late failure must not replace the second file's player.
    await act(async () => first.reject(new Error("soundfont missing")));
    expect(previewState(container)).toBe("fallback");
    expect(screen.queryByText("No soundfont installed")).toBeNull();
  });

  it("releases the decoded audio when the preview goes away", async () => {
    installFakeBridge();
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    const { container, unmount } = render(<MediaPreview path="/music/a.flac" kind="auto" sidecarFallback={async () => WAV} />);
    await screen.findByText("generated preview");
    await waitFor(() => expect(audioElement(container).getAttribute("src")).toMatch(/^blob:/));
    const decodedUrl = audioElement(container).getAttribute("src");
    unmount();
    expect(revoke).toHaveBeenCalledWith(decodedUrl);
  });
});

describe("a failed decode", () => {
  it("opens its guidance at once, runs the remedy and retries from the dialog", async () => {
    installFakeBridge();
    const fallback = vi.fn<PreviewSidecarFallback>(async () => {
      throw new Error("MIDI files need a synthesizer and a soundfont, which this version cannot use yet.");
    });
    const install = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new Error("Downloads are not available in this version.")).mockResolvedValueOnce("Soundfont installed.");
    render(
      <MediaPreview
        path="/music/theme.mid"
        kind="auto"
        sidecarFallback={fallback}
        errorRemedies={{ "soundfont-missing": { label: "Download & install FluidR3 GM (~140 MB)", busyMessage: "Downloading…", run: install } }}
      />,
    );
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("No soundfont installed")).toBeInTheDocument();
    expect(within(dialog).getByText("File: theme.mid")).toBeInTheDocument();

    fireEvent.click(within(dialog).getByRole("button", { name: "Download & install FluidR3 GM (~140 MB)" }));
    const failure = await within(dialog).findByText("Downloads are not available in this version.");
    expect(failure).toHaveClass("text-destructive");
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    fireEvent.click(within(dialog).getByRole("button", { name: "Download & install FluidR3 GM (~140 MB)" }));
    expect(await within(dialog).findByText("Soundfont installed.")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Installed" })).toBeDisabled();

    fireEvent.click(within(dialog).getByRole("button", { name: "Play it now" }));
    await waitFor(() => expect(fallback).toHaveBeenCalledTimes(2));
    // The second failure is a new error, so the guidance comes back by itself.
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    expect(screen.getAllByText("No soundfont installed").length).toBeGreaterThan(0);
  });

  it("keeps the error in place with What to do and Retry once the dialog is closed", async () => {
    installFakeBridge();
    const fallback = vi.fn<PreviewSidecarFallback>().mockRejectedValueOnce(new Error("decoder exploded")).mockResolvedValueOnce(WAV);
    render(<MediaPreview path="/music/a.flac" kind="auto" sidecarFallback={fallback} />);
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByText("Technical details"));
    expect(within(dialog).getByText("decoder exploded")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    expect(screen.getByText("Preview failed")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "What to do" }));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("generated preview")).toBeInTheDocument();
  });
});

describe("preview audio player", () => {
  it("applies the shared volume to every mounted player at its cube", () => {
    window.localStorage.setItem(PREVIEW_VOLUME_KEY, "abc");
    const { container } = render(
      <>
        <PreviewAudioPlayer src="blob:one" />
        <PreviewAudioPlayer src="blob:two" />
      </>,
    );
    const [one, two] = Array.from(container.querySelectorAll("audio"));
    expect(one!.volume).toBeCloseTo(0.216);
    fireEvent.change(screen.getAllByRole("slider", { name: "Preview volume" })[0]!, { target: { value: "50" } });
    expect(one!.volume).toBe(0.125);
    expect(two!.volume).toBe(0.125);
    expect(window.localStorage.getItem(PREVIEW_VOLUME_KEY)).toBe("0.5");
    expect((screen.getAllByRole("slider", { name: "Preview volume" })[1] as HTMLInputElement).value).toBe("50");
  });

  it("starts by itself once buffered, and Stop pauses, rewinds and reports", async () => {
    const onStop = vi.fn();
    const { container } = render(<PreviewAudioPlayer src="blob:song" autoPlay onStop={onStop} />);
    const audio = audioElement(container);
    await waitFor(() => expect(audio.getAttribute("src")).toBe("blob:song"));
    expect(audio.paused).toBe(true);
    fireEvent.canPlay(audio);
    await waitFor(() => expect(audio.paused).toBe(false));
    // Buffering again later (after a seek, say) does not restart a stopped player.
    audio.currentTime = 12;
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(audio.paused).toBe(true);
    expect(audio.currentTime).toBe(0);
    expect(onStop).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
    fireEvent.canPlay(audio);
    expect(audio.paused).toBe(true);
  });

  it("moves the position in proportion to where the lane is pressed", async () => {
    const { container } = render(<PreviewAudioPlayer src="blob:song" />);
    const audio = audioElement(container);
    Object.defineProperty(audio, "duration", { configurable: true, value: 60 });
    fireEvent.durationChange(audio);
    const lane = screen.getByRole("slider", { name: "Playback position" });
    lane.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 32, right: 300, bottom: 32, x: 100, y: 0, toJSON: () => ({}) });
    fireEvent.pointerDown(lane, { clientX: 150, button: 0, pointerId: 1 });
    expect(audio.currentTime).toBe(15);
    expect(lane).toHaveAttribute("aria-valuetext", "0:15 of 1:00");
    fireEvent.pointerMove(lane, { clientX: 290, pointerId: 1 });
    expect(audio.currentTime).toBe(57);
    fireEvent.pointerUp(lane, { pointerId: 1 });
    fireEvent.pointerMove(lane, { clientX: 100, pointerId: 1 });
    expect(audio.currentTime).toBe(57);
  });

  it("without seeking shows a progress bar that swallows clicks", () => {
    const outer = vi.fn();
    const { container } = render(
      <div onClick={outer}>
        <PreviewAudioPlayer src="blob:song" allowSeek={false} compact />
      </div>,
    );
    const audio = audioElement(container);
    Object.defineProperty(audio, "duration", { configurable: true, value: 60 });
    fireEvent.durationChange(audio);
    const lane = screen.getByRole("progressbar", { name: "Playback position" });
    lane.getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 20, right: 100, bottom: 20, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.pointerDown(lane, { clientX: 50, button: 0, pointerId: 1 });
    fireEvent.click(lane);
    expect(audio.currentTime).toBe(0);
    expect(outer).not.toHaveBeenCalled();
    expect(screen.queryByRole("slider", { name: "Preview volume" })).toBeNull();
  });
});

describe("text files", () => {
  it("shows the start of a long log from one ranged read, with the badge", async () => {
    installFakeBridge();
    const log = new TextEncoder().encode("x".repeat(599_999) + "\n");
    fetchMock = vi.fn(async (_url: string, init?: RequestInit) => {
      const range = /bytes=(\d+)-(\d+)/.exec(new Headers(init?.headers).get("Range") ?? "");
      const end = range ? Number(range[2]) + 1 : log.length;
      return new Response(log.slice(0, end), { status: 206 });
    });
    vi.stubGlobal("fetch", fetchMock);
    const { container } = render(<MediaPreview path="/var/log/big.log" kind="auto" />);
    const badge = await screen.findByText("first 512 KB");
    expect(badge).toHaveAttribute("title", "File is larger than the preview limit.");
    expect(container.querySelector("pre")!.textContent).toHaveLength(524_288);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(new Headers((fetchMock.mock.calls[0]![1] as RequestInit).headers).get("Range")).toBe("bytes=0-524288");
  });

  it("refuses a binary file and explains why in a dialog that offers no retry", async () => {
    installFakeBridge();
    fetchMock = vi.fn(async () => new Response(new Uint8Array([0x50, 0x4b, 0, 0, 1, 2]), { status: 206 }));
    vi.stubGlobal("fetch", fetchMock);
    render(<MediaPreview path="/data/notes.txt" kind="auto" />);
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Not a text file")).toBeInTheDocument();
    expect(within(dialog).getByText("This file is not readable as text, so the text preview was skipped.")).toBeInTheDocument();
    expect(within(dialog).queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("says it cannot read text outside the desktop app", () => {
    render(<MediaPreview path="/data/notes.txt" kind="auto" />);
    expect(screen.getByText("Preview failed")).toBeInTheDocument();
  });
});

describe("images and videos", () => {
  const PNG = { mimeType: "image/png", base64: btoa("\x89PNG....") };

  it("shows an image zoomable, and a decoded still when the web view cannot show it", async () => {
    installFakeBridge();
    const fallback = vi.fn<PreviewSidecarFallback>(async () => PNG);
    const { container } = render(<MediaPreview path="/pics/a cat.png" kind="auto" sidecarFallback={fallback} />);
    const image = screen.getByRole("img", { name: "a cat.png (Control or Command plus scroll to zoom, drag to pan when zoomed, 0 to reset)" });
    expect(container.querySelector("img")!.getAttribute("src")).toMatch(/^asset:/);
    fireEvent.keyDown(image, { key: "+" });
    expect(within(image).getByText("125%")).toBeInTheDocument();
    fireEvent.keyDown(image, { key: "0" });
    expect(within(image).queryByText("125%")).toBeNull();

    fireEvent.error(container.querySelector("img")!);
    const badge = await screen.findByText("generated preview");
    expect(badge).toHaveAttribute("title", "Generated preview because this format cannot be displayed directly in the app.");
    expect(fallback).toHaveBeenCalledWith("/pics/a cat.png", expect.any(AbortSignal));
    expect(container.querySelector("img")!.getAttribute("src")).toMatch(/^blob:/);
  });

  it("plays a short video from memory and gives a large one to the module without reading it", async () => {
    installFakeBridge();
    const sizes: Record<string, number> = { "short.webm": 2_000_000, "long.mp4": 1024 ** 3 };
    fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
      const name = decodeURIComponent(String(url)).split("/").pop()!;
      if (new Headers(init?.headers).get("Range") === "bytes=0-0")
        return new Response(new Uint8Array(1), { status: 206, headers: { "Content-Range": `bytes 0-0/${sizes[name]}` } });
      return new Response(new Blob([new Uint8Array(64)], { type: "video/webm" }));
    });
    vi.stubGlobal("fetch", fetchMock);
    const short = render(<MediaPreview path="/films/short.webm" kind="auto" />);
    await waitFor(() => expect(short.container.querySelector("video")?.getAttribute("src")).toMatch(/^blob:/));
    short.unmount();

    fetchMock.mockClear();
    const fallback = vi.fn<PreviewSidecarFallback>(async () => ({ mimeType: "image/jpeg", base64: btoa("jpeg") }));
    const long = render(<MediaPreview path="/films/long.mp4" kind="auto" sidecarFallback={fallback} />);
    expect(await screen.findByText("generated preview")).toHaveAttribute("title", "Generated preview because this format cannot play directly in the app.");
    expect(long.container.querySelector("video")).toBeNull();
    // Only the one-byte size probe reached the file.
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(new Headers((fetchMock.mock.calls[0] as [string, RequestInit])[1].headers).get("Range")).toBe("bytes=0-0");
  });
});
