import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { PictureEncoding } from "../model/formats";
import { compressEncodingFormats, PictureCompressEncodingCard, PictureEncodingRows } from "./PictureEncodingRows";

function rows(formats: string[], encodings: Record<string, PictureEncoding> = {}) {
  const onChange = vi.fn();
  const view = render(<PictureEncodingRows formats={formats} encodings={encodings} onChange={onChange} />);
  return { onChange, view };
}

describe("picture encoding rows", () => {
  it.each([
    ["jpeg", "JPEG quality (q:v) value", "1", "JPEG quality (q:v) must be an integer from 2 to 31."],
    ["jpeg", "JPEG quality (q:v) value", "6.5", "JPEG quality (q:v) must be an integer from 2 to 31."],
    ["jxl", "JPEG XL distance value", "2.35", "JPEG XL distance must be 0 to 15 in steps of 0.1."],
    ["webp", "WebP quality value", "", "Enter a valid WebP quality."],
  ])("refuses in %s (%s) the typed %j once the field is left, with %j, and keeps it uncommitted", (format, field, typed, message) => {
    const { onChange } = rows([format]);
    const input = screen.getByLabelText(field);
    fireEvent.change(input, { target: { value: typed } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.blur(input);
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(onChange).not.toHaveBeenCalled();
    expect(input).toHaveValue(typed === "" ? null : Number(typed));
  });

  it.each([
    ["jpeg", "JPEG quality (q:v) value", "2", 2],
    ["jpeg", "JPEG quality (q:v) value", "31", 31],
    ["jxl", "JPEG XL distance value", "4.5", 4.5],
  ])("commits in %s (%s) the valid value %j", (format, field, typed, value) => {
    const { onChange } = rows([format]);
    const input = screen.getByLabelText(field);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    expect(onChange).toHaveBeenCalledWith(format, { preset: "custom", qualityValue: value, lossless: false });
  });

  it("runs the slider so right is better, and commits on release", () => {
    const { onChange } = rows(["jpeg"]);
    const slider = screen.getByLabelText("JPEG Quality (q:v)");
    fireEvent.change(slider, { target: { value: "31" } });
    expect(screen.getByText("2 q:v / 2-31")).toBeInTheDocument();
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.pointerUp(slider);
    expect(onChange).toHaveBeenCalledWith("jpeg", { preset: "custom", qualityValue: 2, lossless: false });
    expect(screen.getByText("Drag right for higher quality (lower q:v).")).toBeInTheDocument();
  });

  it("switches lossless on where the format offers it, and then holds the quality controls", () => {
    const { onChange, view } = rows(["avif", "jpeg"]);
    expect(screen.getAllByRole("checkbox")).toHaveLength(1);
    fireEvent.click(screen.getByRole("checkbox", { name: "Lossless" }));
    expect(onChange).toHaveBeenCalledWith("avif", { preset: "lossless", qualityValue: 9, lossless: true });
    view.rerender(<PictureEncodingRows formats={["avif"]} encodings={{ avif: { preset: "lossless", qualityValue: 9, lossless: true } }} onChange={onChange} />);
    expect(screen.getByLabelText("AVIF CRF")).toBeDisabled();
    expect(screen.queryByText(/Drag right/)).toBeNull();
  });

  it("says which chosen formats have no quality control", () => {
    rows(["gif", "tiff", "png"]);
    expect(screen.getByLabelText("PNG Compression")).toBeInTheDocument();
    expect(screen.getByText("GIF and TIFF use fixed encoding (no quality control).")).toBeInTheDocument();
    rows(["gif"]);
    expect(screen.getByText("Selected formats have no quality settings.")).toBeInTheDocument();
  });
});

describe("the compress encoding card", () => {
  it("offers each format of the batch once, in the order met, leaving out formats without a scale", () => {
    expect(compressEncodingFormats(["png", undefined, "jpeg", "gif", "png", "webp"])).toEqual(["png", "jpeg", "webp"]);
  });

  it("asks for images while the batch has no format to tune", () => {
    render(<PictureCompressEncodingCard formats={[]} encodings={{}} onChange={() => {}} />);
    expect(screen.getByText("Add images on Files to configure compression for each type in the batch.")).toBeInTheDocument();
  });
});
