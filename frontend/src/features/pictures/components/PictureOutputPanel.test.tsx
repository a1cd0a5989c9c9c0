import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { PictureOutputPanel, resizePercent, type PictureOutputOptions } from "./PictureOutputPanel";

const options: PictureOutputOptions = {
  outputFormats: ["jpeg"],
  encodingByFormat: {},
  resize: { mode: "none" },
  autoRotate: true,
  metadata: "safe",
  conflict: "rename",
  renameTemplate: "{filename}.{ext}",
};

function panel(overrides: Partial<PictureOutputOptions> = {}, writableFormats: string[] = [], previewFormat?: string) {
  const handlers = { onToggleFormat: vi.fn(), onEncoding: vi.fn(), onChange: vi.fn() };
  render(<PictureOutputPanel options={{ ...options, ...overrides }} writableFormats={writableFormats} previewFormat={previewFormat} {...handlers} />);
  return handlers;
}

describe("picture advanced output panel", () => {
  it("offers the catalogue in its three columns, leaves out formats this computer cannot write, and keeps the last choice", () => {
    const { onToggleFormat } = panel({ outputFormats: ["jpeg"] }, ["jpeg", "png", "webp", "tiff", "exr"]);
    const formats = within(screen.getByLabelText("Output formats"));
    for (const column of ["Common and web", "Photography and print", "Specialist"]) expect(formats.getByText(column)).toBeInTheDocument();
    expect(formats.getByText("1 selected")).toBeInTheDocument();
    expect(formats.queryByRole("checkbox", { name: /^AVIF/ })).toBeNull();
    expect(formats.getByRole("checkbox", { name: /^OpenEXR \.exr HDR compositing/ })).not.toBeChecked();
    expect(formats.getByRole("checkbox", { name: /^JPEG/ })).toBeDisabled();
    fireEvent.click(formats.getByRole("checkbox", { name: /^WebP/ }));
    expect(onToggleFormat).toHaveBeenCalledWith("webp");
  });

  it("shows one encoding row per chosen format with a scale, and none for the one the preview tunes", () => {
    panel({ outputFormats: ["jpeg", "webp", "bmp"] }, [], "webp");
    const encoding = within(screen.getByLabelText("Encoding"));
    expect(encoding.getByText("Quality for the Preview format is in Preview. Other selected formats stay here.")).toBeInTheDocument();
    expect(encoding.getByLabelText("JPEG quality (q:v) value")).toBeInTheDocument();
    expect(encoding.queryByLabelText("WebP quality value")).toBeNull();
    expect(encoding.getByText("BMP uses fixed encoding (no quality control).")).toBeInTheDocument();
  });

  it("does not ask for formats when the only encoded format is tuned in the preview", () => {
    panel({ outputFormats: ["webp"] }, [], "webp");
    const encoding = within(screen.getByLabelText("Encoding"));
    expect(encoding.getByText("Quality for the Preview format is in Preview. Other selected formats stay here.")).toBeInTheDocument();
    expect(encoding.queryByText("Select output formats above to configure quality.")).toBeNull();
  });

  it("leaves the encoding card out when no chosen format has a scale", () => {
    panel({ outputFormats: ["bmp", "tga"] });
    expect(screen.queryByLabelText("Encoding")).toBeNull();
  });

  it.each([
    ["none", ["Don't upscale smaller images"], []],
    ["fit", ["Width (px)", "Height (px)", "Don't upscale smaller images"], []],
    ["fill", ["Width (px)"], ["Fill always fills the canvas and may enlarge smaller images."]],
    ["stretch", ["Height (px)"], ["Stretch always scales to the target size (may enlarge or distort)."]],
    ["exact", ["Width (px)"], ["Exact always scales to the target size (may enlarge or distort)."]],
    ["percent", ["Size (% of original)", "Don't upscale smaller images"], []],
  ])("shows the %s resize mode's controls", (mode, labels, notes) => {
    panel({ resize: { mode } });
    for (const label of labels) expect(screen.getAllByLabelText(label).length).toBeGreaterThan(0);
    for (const note of notes) expect(screen.getByText(note)).toBeInTheDocument();
    expect(screen.getAllByLabelText("Auto-rotate using EXIF orientation").length).toBeGreaterThan(0);
  });

  it("clears a size whose field is emptied, and reads a percentage as 1 to 1000 or else 100", () => {
    const { onChange } = panel({ resize: { mode: "fit", width: 800, height: 600 } });
    fireEvent.change(screen.getByLabelText("Width (px)"), { target: { value: "" } });
    expect(onChange).toHaveBeenCalledWith({ resize: { mode: "fit", width: undefined, height: 600 } });
    expect([resizePercent("abc"), resizePercent(""), resizePercent("0"), resizePercent("5000"), resizePercent("49.6")]).toEqual([100, 100, 1, 1000, 50]);
  });

  it("edits metadata, the conflict policy and the file name template", () => {
    const { onChange } = panel();
    fireEvent.change(screen.getByLabelText("Metadata"), { target: { value: "strip-all" } });
    fireEvent.change(screen.getByLabelText("If a file already exists"), { target: { value: "skip" } });
    fireEvent.change(screen.getByLabelText("Filename template"), { target: { value: "{filename}-web.{ext}" } });
    expect(onChange.mock.calls).toEqual([[{ metadata: "strip-all" }], [{ conflict: "skip" }], [{ renameTemplate: "{filename}-web.{ext}" }]]);
  });
});
