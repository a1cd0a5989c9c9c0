import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { dimensionsText, estimatedSizeText } from "../model/pictureSample";
import type { ReadPictureThumbnail } from "./PicturePreviewProvider";
import { ORIGINAL_PREVIEW_SIZE, PictureSamplePreview, type PictureSample, type PictureSampleDialogProps } from "./PictureSamplePreview";

const REPLY = { mimeType: "image/webp", base64: "d2VicA==", width: 1600, height: 1067, outputWidth: 3000, outputHeight: 2000, inputBytes: 2_457_600, outputBytes: 312_832, encodeMs: 84.4, outputFormat: "webp", warnings: ["The preview is scaled down to 1600 px", "Colour profile converted"] };

function sample(patch: Partial<PictureSample> = {}): PictureSample {
  return { sourcePath: "/pics/holiday.png", sourceSize: { width: 3000, height: 2000 }, busy: false, result: REPLY, error: null, ...patch };
}

const counts = { thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 };

function renderDialog(props: Partial<PictureSampleDialogProps> = {}) {
  const readThumbnail = vi.fn<ReadPictureThumbnail>(async ({ path }) => ({ mimeType: "image/png", base64: btoa(path) }));
  const utils = render(
    <PictureSamplePreview open onClose={() => {}} sample={sample()} formatLabel="WebP" readThumbnail={readThumbnail} applyScope="this-file" applyScopeCounts={counts} onApplyScopeChange={() => {}} {...props} />,
  );
  return { ...utils, readThumbnail };
}

describe("the picture sample's details", () => {
  it.each([
    [{ width: 3000, height: 2000 }, "3000×2000px → 3000×2000px"],
    [{ width: 0, height: 0 }, "3000×2000px"],
    [null, "3000×2000px"],
  ])("dimensions with the source %j read %s", (source, text) => {
    expect(dimensionsText(source, { outputWidth: 3000, outputHeight: 2000 })).toBe(text);
  });

  it("rounds both sizes to whole kilobytes", () => {
    expect(estimatedSizeText({ inputBytes: 2_457_600, outputBytes: 312_832 })).toBe("2,400 KB → 306 KB");
    expect(estimatedSizeText({ inputBytes: 500, outputBytes: 1600 })).toBe("0 KB → 2 KB");
  });
});

describe("the picture sample dialog", () => {
  it("shows the original the module draws beside the sample, with the sample's details", async () => {
    const { readThumbnail } = renderDialog();
    expect(screen.getByText("Sample preview")).toBeInTheDocument();
    expect(screen.getByText("Rendering original…")).toBeInTheDocument();
    expect(readThumbnail).toHaveBeenCalledWith({ path: "/pics/holiday.png", maxSize: ORIGINAL_PREVIEW_SIZE });
    const original = screen.getByRole("region", { name: "Original" });
    await waitFor(() => expect(within(original).getByRole("img", { name: /^Original/ })).toBeInTheDocument());
    expect(within(screen.getByRole("region", { name: "As WebP" })).getByRole("img", { name: /^As WebP/ })).toBeInTheDocument();
    const details = document.querySelector("[data-slot='picture-sample-details']") as HTMLElement;
    expect(within(details).getByText("3000×2000px → 3000×2000px")).toBeInTheDocument();
    expect(within(details).getByText("2,400 KB → 306 KB")).toBeInTheDocument();
    expect(within(details).getByText("84 ms (this sample only)")).toBeInTheDocument();
    expect(within(details).getByText("The preview is scaled down to 1600 px · Colour profile converted")).toBeInTheDocument();
  });

  it("says when the original cannot be drawn and when the sample failed", async () => {
    const readThumbnail = vi.fn<ReadPictureThumbnail>(async () => Promise.reject(new Error("decode failed")));
    render(<PictureSamplePreview open onClose={() => {}} sample={sample({ result: null, error: "Could not decode the picture for the preview (invalid data)." })} formatLabel="WebP" readThumbnail={readThumbnail} applyScope="this-file" applyScopeCounts={counts} onApplyScopeChange={() => {}} />);
    expect(await screen.findByText("Could not render the original preview.")).toBeInTheDocument();
    expect(screen.getAllByText("Could not decode the picture for the preview (invalid data).")).toHaveLength(2);
    expect(screen.queryByText("Dimensions")).toBeNull();
  });

  it("zooms and moves both pictures as one, and Reset view brings both back", async () => {
    renderDialog();
    await waitFor(() => expect(document.querySelectorAll("[data-slot='zoomable-image']")).toHaveLength(2));
    const [left, right] = [...document.querySelectorAll<HTMLElement>("[data-slot='zoomable-image']")];
    fireEvent.keyDown(right!, { key: "+" });
    expect(left!.dataset.scale).toBe("1.2500");
    expect(right!.dataset.scale).toBe("1.2500");
    expect(document.querySelector("[data-slot='picture-sample-scale']")).toHaveTextContent("125%");
    fireEvent.click(screen.getByRole("button", { name: "Reset view" }));
    expect(left!.dataset.scale).toBe("1.0000");
    expect(document.querySelector("[data-slot='picture-sample-scale']")).toHaveTextContent("100%");
  });

  it("says it re-encodes while a new sample is made, then shows the new one", async () => {
    const { rerender, readThumbnail } = renderDialog();
    const shownSrc = () => within(screen.getByRole("region", { name: "As WebP" })).getByRole("img", { name: /^As WebP/ }).querySelector("img")!.getAttribute("src");
    expect(shownSrc()).toBe("data:image/webp;base64,d2VicA==");
    const props = { open: true, onClose: () => {}, formatLabel: "WebP", readThumbnail, applyScope: "this-file" as const, applyScopeCounts: counts, onApplyScopeChange: () => {} };
    rerender(<PictureSamplePreview {...props} sample={sample({ busy: true })} />);
    expect(screen.getByText("Re-encoding sample…")).toBeInTheDocument();
    rerender(<PictureSamplePreview {...props} sample={sample({ result: { ...REPLY, base64: "bmV3" } })} />);
    const loading = document.querySelector("[data-slot='picture-sample-loading']");
    if (loading) fireEvent.load(loading);
    await waitFor(() => expect(shownSrc()).toBe("data:image/webp;base64,bmV3"));
    expect(screen.queryByText("Re-encoding sample…")).toBeNull();
  });

  it("offers the outputs a quality can reach and reports a choice", () => {
    const onApplyScopeChange = vi.fn();
    renderDialog({ applyScopeCounts: { thisFile: 1, folder: 3, selected: 5, unselected: 0, all: 5 }, onApplyScopeChange });
    const select = screen.getByLabelText<HTMLSelectElement>("Apply to");
    expect([...select.options].map((option) => option.text)).toEqual(["This output", "Same folder (3)", "All WebP (5)"]);
    fireEvent.change(select, { target: { value: "all" } });
    expect(onApplyScopeChange).toHaveBeenCalledWith("all");
  });
});
