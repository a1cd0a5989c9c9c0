import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FormatEncodingSettings } from "../../../lib/audioEncoding";
import { AudioSamplePreview, type AudioSample } from "./AudioSamplePreview";

const encoding: FormatEncodingSettings = { rateControl: "vbr", useDirectValue: false, qualityLevel: 6, directValue: 4 };
const sample: AudioSample = { outputFile: "/tmp/norvo-preview/a.mp3", outputFormat: "mp3", sizeBytes: 48_000, bitrateKbps: 128.2, rateControl: "vbr", sourceBitrateKbps: 1411, sourceSizeBytes: 530_000 };

function renderDialog(overrides: Partial<Parameters<typeof AudioSamplePreview>[0]> = {}) {
  const props = {
    open: true,
    onClose: vi.fn(),
    sourcePath: "/music/a b.wav",
    isPreviewing: false,
    preview: sample,
    error: null,
    outputFormat: "mp3",
    formatLabel: "MP3",
    encoding,
    applyScope: "this-file" as const,
    applyScopeCounts: { thisFile: 1, folder: 3, selected: 5, unselected: 0, all: 5 },
    onApplyScopeChange: vi.fn(),
    hasOverride: false,
    onRequestPreviewEncoding: vi.fn(async () => sample),
    onCommitEncoding: vi.fn(),
    onUseSetupDefault: vi.fn(),
    ...overrides,
  };
  render(<AudioSamplePreview {...props} />);
  return props;
}

describe("AudioSamplePreview", () => {
  it("shows the sample's bitrate and size beside the source's, and the scope choices", () => {
    renderDialog();
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Sample preview")).toBeInTheDocument();
    expect(within(dialog).getByRole("region", { name: "After encode (sample)" })).toHaveTextContent("128 kbps avg · VBR · 46.9 KB");
    expect(within(dialog).getByRole("region", { name: "Source" })).toHaveTextContent("1411 kbps · 517.6 KB");
    expect(within(dialog).getAllByRole("option").map((option) => option.textContent)).toEqual(["This output", "Same folder (3)", "All MP3 (5)"]);
    expect(within(dialog).getByRole("button", { name: "Use setup default" })).toBeDisabled();
  });

  it("re-encodes when the slider is released and commits the new quality", async () => {
    const props = renderDialog();
    const slider = screen.getByRole("slider", { name: "Preview audio quality" });
    fireEvent.change(slider, { target: { value: "3" } });
    expect(props.onRequestPreviewEncoding).not.toHaveBeenCalled();
    expect(screen.getByText("3/10")).toBeInTheDocument();
    fireEvent.pointerUp(slider);
    await waitFor(() => expect(props.onCommitEncoding).toHaveBeenCalledWith({ ...encoding, qualityLevel: 3 }));
    expect(props.onRequestPreviewEncoding).toHaveBeenCalledTimes(1);
  });

  it("commits nothing when the sample fails, and says why", async () => {
    const failed = { failed: true, detail: "Encoder crashed." };
    const props = renderDialog({ onRequestPreviewEncoding: vi.fn(async () => failed) });
    const slider = screen.getByRole("slider", { name: "Preview audio quality" });
    fireEvent.change(slider, { target: { value: "2" } });
    fireEvent.pointerUp(slider);
    await waitFor(() => expect(props.onRequestPreviewEncoding).toHaveBeenCalled());
    expect(props.onCommitEncoding).not.toHaveBeenCalled();
  });

  it("shows a failed sample's detail in place of its player", () => {
    renderDialog({ preview: { failed: true, detail: "Encoder crashed." } });
    expect(screen.getByText("No inline audio preview because the sample conversion failed: Encoder crashed.")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Encoder crashed.");
  });

  it("offers Vorbis its own -1 to 10 range", () => {
    renderDialog({ outputFormat: "ogg-vorbis", formatLabel: "OGG Vorbis" });
    const slider = screen.getByRole("slider", { name: "Preview audio quality" });
    expect(slider).toHaveAttribute("min", "-1");
    expect(slider).toHaveAttribute("step", "0.1");
  });
});
