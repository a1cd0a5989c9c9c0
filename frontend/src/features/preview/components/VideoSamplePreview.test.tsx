import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ReadVideoFrame } from "./VideoFrameScrubber";
import { VideoSamplePreview, type VideoSample, type VideoSampleVariant } from "./VideoSamplePreview";

const readFrame = vi.fn<ReadVideoFrame>(async ({ path, atSeconds }) => ({ mimeType: "image/jpeg", base64: btoa(`${path}@${atSeconds}`) }));

const completed: VideoSampleVariant = {
  id: "t1",
  label: "MP4 · H.264",
  status: "completed",
  outputPath: "/tmp/norvo-preview/sample.mp4",
  encoder: "libx264",
  bytes: 1_258_291,
  estimatedFullBytes: 314_572_800,
  width: 1280,
  height: 720,
  bitrateKbps: 2516.4,
  encodeMs: 812.6,
  warnings: ["Audio resampled", "Odd height padded"],
};

function sample(patch: Partial<VideoSample> = {}): VideoSample {
  return {
    sourcePath: "/films/holiday.mkv",
    atSeconds: 30,
    busy: false,
    error: null,
    result: { inputPath: "/films/holiday.mkv", atSeconds: 30, sourceDurationSeconds: 120, planWarnings: [{ message: "Subtitles dropped" }], variants: [{ id: "t0", label: "WebM", status: "failed", detail: "VP9 failed" }, completed] },
    ...patch,
  };
}

describe("the video sample dialog", () => {
  it("shows the first completed variant with its details, frames of both sides and re-encodes at the scrubber's position", async () => {
    const onUpdate = vi.fn();
    const onClose = vi.fn();
    render(<VideoSamplePreview open sample={sample()} readFrame={readFrame} onUpdate={onUpdate} onClose={onClose} />);
    expect(screen.getByText("Sample preview")).toBeInTheDocument();
    expect(screen.getByText("With your settings · MP4 · H.264")).toBeInTheDocument();
    const details = within(document.querySelector("[data-slot=video-sample-details]") as HTMLElement);
    const expected: Array<[string, string]> = [
      ["Snippet size", "1.2 MB · ~300.0 MB full file"],
      ["Output dimensions", "1280×720px"],
      ["Bitrate", "2516 kbps"],
      ["Encode time", "813 ms (this sample only)"],
      ["Encoder", "libx264"],
      ["Warnings", "Audio resampled · Odd height padded"],
      ["Plan warnings", "Subtitles dropped"],
    ];
    for (const [label, text] of expected) expect(details.getByText(label).nextElementSibling).toHaveTextContent(text);
    // Outside the app neither clip can play, so both panes show the module's frames.
    expect(await screen.findByAltText("Original frame")).toBeInTheDocument();
    expect(await screen.findByAltText("Sample frame")).toBeInTheDocument();
    expect(readFrame).toHaveBeenCalledWith({ path: "/films/holiday.mkv", atSeconds: 30, maxSize: 480 });
    expect(readFrame).toHaveBeenCalledWith({ path: "/tmp/norvo-preview/sample.mp4", atSeconds: 0, maxSize: 480 });
    expect(screen.queryByRole("button", { name: "Play both" })).toBeNull();

    fireEvent.click(screen.getByTitle("Forward 1 second"));
    fireEvent.click(screen.getByRole("button", { name: "Update preview" }));
    expect(onUpdate).toHaveBeenCalledWith(31);
    fireEvent.click(screen.getAllByRole("button", { name: "Close" }).find((button) => button.textContent === "Close")!);
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    [{ busy: true, result: null }, "Encoding preview sample…"],
    [{ busy: true }, "Updating preview sample…"],
    [{ result: { ...sample().result!, variants: [{ id: "t0", label: "WebM", status: "failed" as const, detail: "VP9 failed" }] } }, "VP9 failed"],
    [{ result: { ...sample().result!, variants: [{ id: "t0", label: "WebM", status: "failed" as const }] } }, "Preview encode failed."],
    [{ result: { ...sample().result!, variants: [] } }, "No preview image returned."],
  ])("tells what the sample side holds: %j", (patch, text) => {
    render(<VideoSamplePreview open sample={sample(patch)} durationSeconds={120} readFrame={readFrame} onUpdate={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("keeps the scrubber's action busy while encoding and shows a failure", async () => {
    render(<VideoSamplePreview open sample={sample({ busy: true, error: "The encoder stopped." })} readFrame={readFrame} onUpdate={vi.fn()} onClose={vi.fn()} />);
    await waitFor(() => expect(screen.getByRole("button", { name: "Encoding…" })).toBeDisabled());
    expect(screen.getByText("The encoder stopped.")).toBeInTheDocument();
  });

  it("keeps the scrubber where it was while a new sample encodes", () => {
    const props = { open: true, readFrame, onUpdate: vi.fn(), onClose: vi.fn() };
    const { rerender } = render(<VideoSamplePreview {...props} sample={sample()} />);
    fireEvent.click(screen.getByTitle("Forward 1 second"));
    rerender(<VideoSamplePreview {...props} sample={sample({ busy: true, result: null, atSeconds: 31 })} />);
    expect(screen.getByText("0:31.00 / 2:00.00")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Encoding…" })).toBeDisabled();
  });
});
