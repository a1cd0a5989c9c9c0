import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { VideoFrameScrubber, type ReadVideoFrame, type RenderedFrame } from "./VideoFrameScrubber";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const frameOf = (atSeconds: number): RenderedFrame => ({ mimeType: "image/jpeg", base64: btoa(`frame ${atSeconds}`) });

/** A module stand-in that answers frames one at a time on request, so the order can be checked. */
function slowFrames() {
  const open: Array<{ atSeconds: number; maxSize: number; answer: (ok: boolean) => void }> = [];
  const readFrame = vi.fn<ReadVideoFrame>(
    ({ atSeconds, maxSize }) =>
      new Promise((resolve, reject) => {
        open.push({ atSeconds, maxSize, answer: (ok) => (ok ? resolve(frameOf(atSeconds)) : reject(new Error("decode failed"))) });
      }),
  );
  return { readFrame, open };
}

describe("the video frame scrubber", () => {
  it("renders module frames when the web view cannot play the file, a storyboard of 12 frames loaded in turn", async () => {
    const { readFrame, open } = slowFrames();
    render(<VideoFrameScrubber inputPath="/films/clip.mkv" durationSeconds={10} readFrame={readFrame} />);
    expect(screen.getByText("ffmpeg preview")).toHaveAttribute("title", "The webview can't decode this codec, so we're rendering frames via ffmpeg.");
    expect(screen.getByText("decoding frame…")).toBeInTheDocument();
    expect(screen.getByText("0:02.50 / 0:10.00")).toBeInTheDocument();
    await waitFor(() => expect(readFrame).toHaveBeenCalledTimes(2));
    // The main frame at a quarter of the duration, and only the first storyboard frame so far.
    const main = open.find((o) => o.maxSize === 480)!;
    const board = () => open.filter((o) => o.maxSize === 160);
    expect(main.atSeconds).toBe(2.5);
    expect(board().map((o) => o.atSeconds)).toEqual([10 / 24]);
    await act(async () => main.answer(true));
    expect(screen.getByAltText("Frame at 0:02.50")).toHaveAttribute("src", `data:image/jpeg;base64,${frameOf(2.5).base64}`);

    // Storyboard frames follow one after another; a failed one shows a cross.
    await act(async () => board()[0]!.answer(false));
    for (let i = 1; i < 12; i++) {
      await waitFor(() => expect(board().length).toBe(i + 1));
      await act(async () => board()[i]!.answer(true));
    }
    const times = board().map((o) => o.atSeconds);
    expect(times[0]).toBeCloseTo(0.4167, 4);
    expect(times[1]).toBeCloseTo(1.25, 4);
    expect(times[11]).toBeCloseTo(9.5833, 4);
    expect(screen.getByRole("button", { name: "Frame at 0:00.42" })).toHaveTextContent("✕");
    expect(screen.getByRole("button", { name: "Frame at 0:09.58" }).querySelector("img")).not.toBeNull();
  });

  it("steps, jumps and calls its actions with the current time", async () => {
    const readFrame = vi.fn<ReadVideoFrame>(async ({ atSeconds }) => frameOf(atSeconds));
    const onTimeChange = vi.fn();
    const update = vi.fn();
    render(
      <VideoFrameScrubber
        inputPath="/films/clip.mkv"
        durationSeconds={10}
        readFrame={readFrame}
        onTimeChange={onTimeChange}
        markers={[{ id: "m", label: "Cut", atSeconds: 5 }]}
        actions={[{ id: "u", label: "Update preview", title: "Re-encode the preview at this position", onClick: update }]}
      />,
    );
    fireEvent.click(screen.getByTitle("Forward 1 second"));
    fireEvent.click(screen.getByTitle("Back ~1 frame (assumes 30fps)"));
    expect(onTimeChange.mock.calls.map((c) => c[0] as number)).toEqual([3.5, 3.5 - 1 / 30]);
    fireEvent.click(screen.getByTitle("Back 1 second"));
    fireEvent.click(screen.getByTitle("Back 1 second"));
    fireEvent.click(screen.getByTitle("Back 1 second"));
    fireEvent.click(screen.getByTitle("Back 1 second"));
    expect(onTimeChange).toHaveBeenLastCalledWith(0);
    fireEvent.click(screen.getByRole("button", { name: "Frame at 0:09.58" }));
    fireEvent.click(screen.getByRole("button", { name: "Update preview" }));
    expect(update.mock.calls[0]![0]).toBeCloseTo(9.5833, 4);
    const marker = document.querySelector("[data-slot=scrubber-marker]")!;
    expect(marker.getAttribute("title")).toBe("Cut  @  0:05.00");
    expect(marker).toHaveStyle({ left: "50%" });
  });

  it("disables its controls without a duration", () => {
    render(<VideoFrameScrubber inputPath="/films/clip.mkv" durationSeconds={0} readFrame={vi.fn<ReadVideoFrame>(async () => frameOf(0))} />);
    for (const title of ["Back 1 second", "Back ~1 frame (assumes 30fps)", "Forward ~1 frame (assumes 30fps)", "Forward 1 second"]) expect(screen.getByTitle(title)).toBeDisabled();
    expect(screen.getByRole("slider", { name: "Scrub position" })).toBeDisabled();
  });

  it("plays the file natively in the app and turns to module frames when playback fails", async () => {
    installFakeBridge();
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init?: RequestInit) =>
        new Headers(init?.headers).get("Range") === "bytes=0-0"
          ? new Response(new Uint8Array(1), { status: 206, headers: { "Content-Range": "bytes 0-0/4000" } })
          : new Response(new Blob([new Uint8Array(64)], { type: "video/mp4" })),
      ),
    );
    const readFrame = vi.fn<ReadVideoFrame>(async ({ atSeconds }) => frameOf(atSeconds));
    const { container } = render(<VideoFrameScrubber inputPath="/films/clip.mp4" durationSeconds={10} readFrame={readFrame} />);
    const video = await waitFor(() => {
      const element = container.querySelector("video");
      expect(element).not.toBeNull();
      return element!;
    });
    expect(screen.queryByText("ffmpeg preview")).toBeNull();
    expect(readFrame.mock.calls.every(([request]) => request.maxSize === 160)).toBe(true);
    fireEvent.error(video);
    expect(await screen.findByText("ffmpeg preview")).toBeInTheDocument();
    await waitFor(() => expect(readFrame).toHaveBeenCalledWith({ path: "/films/clip.mp4", atSeconds: 2.5, maxSize: 480 }));
  });
});
