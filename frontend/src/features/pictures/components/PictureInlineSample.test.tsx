import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PICTURE_INLINE_DEBOUNCE_MS } from "../../preview";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { PictureEncodingOverrides } from "../controller/encodingOverrides";
import { PicturePreviewRunner } from "../controller/preview";
import { initialPictureState, type PictureWizardState } from "../controller/state";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import { PictureInlineSample, type PictureInlineSampleProps } from "./PictureInlineSample";

const FILES = ["/pics/trip/a.png", "/pics/trip/b.jpg", "/pics/home/c.jpg"];

function reply(format: string, base64: string) {
  return { mimeType: `image/${format}`, base64, width: 640, height: 480, outputWidth: 640, outputHeight: 480, inputBytes: 20_480, outputBytes: 10_240, encodeMs: 12, outputFormat: format, warnings: [] };
}

function setup(patch: Partial<PictureWizardState> = {}, props: Partial<PictureInlineSampleProps> = {}) {
  let state: PictureWizardState = { ...initialPictureState(DEFAULT_PICTURE_SETTINGS), sourceEntries: [{ path: "/pics", kind: "folder", displayName: "pics" }], outputFormats: ["webp", "jpeg"], ...patch };
  let count = 0;
  const api = {
    previewConversion: vi.fn(async (payload: { outputFormat: string }) => reply(payload.outputFormat, btoa(`sample-${++count}`))),
    readThumbnail: vi.fn(async ({ path }: { path: string }) => ({ mimeType: "image/png", base64: btoa(path) })),
  };
  let utils: ReturnType<typeof render> | null = null;
  let shownProps: Partial<PictureInlineSampleProps> = {};
  const host = {
    get state() {
      return state;
    },
    set: (next: Partial<PictureWizardState>) => {
      state = { ...state, ...next };
      utils?.rerender(view(shownProps));
    },
    operation: props.compress ? ("compress" as const) : ("convert" as const),
    inputs: () => [...(props.files ?? FILES)],
  };
  const overrides = new PictureEncodingOverrides(host, api as unknown as PictureSidecarApi);
  const runner = new PicturePreviewRunner(api as unknown as PictureSidecarApi, host, () => true, overrides);
  const onFormatChange = vi.fn();
  function view(next: Partial<PictureInlineSampleProps> = {}) {
    return <PictureInlineSample runner={runner} overrides={overrides} state={state} files={FILES} compress={false} formats={state.outputFormats} format={null} onFormatChange={onFormatChange} {...props} {...next} />;
  }
  utils = render(view());
  const update = (nextState: Partial<PictureWizardState>, nextProps: Partial<PictureInlineSampleProps> = {}) => {
    state = { ...state, ...nextState };
    shownProps = nextProps;
    utils.rerender(view(nextProps));
  };
  return { ...utils, api, runner, overrides, update, onFormatChange, state: () => state };
}

async function rest() {
  await act(async () => {
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
  });
}

function shownSample(): string | null {
  const pane = screen.getByRole("region", { name: /^As / });
  return pane.querySelector("[data-slot='zoomable-image'] img")?.getAttribute("src") ?? null;
}

async function settleLoading() {
  const loading = document.querySelector("[data-slot='picture-sample-loading']");
  if (loading) await act(async () => fireEvent.load(loading));
}

describe("the picture sample on the Output step", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    // jsdom lays nothing out; the picker's list gets its on-screen height.
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "preview-file-list" ? 256 : 0;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("encodes the first file as the first format once the settings rest, beside the original", async () => {
    const { api } = setup();
    const section = screen.getByRole("region", { name: "Preview" });
    expect(within(section).getByText("See one file as WebP (one of 2 selected formats). Quality here sets Encoding for WebP; Apply to chooses which files keep it. This does not write output files.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Preview file" })).toHaveTextContent("a.png");
    expect(screen.getByLabelText("Preview format")).toHaveValue("webp");
    expect(api.previewConversion).not.toHaveBeenCalled();
    await rest();
    expect(api.previewConversion).toHaveBeenCalledTimes(1);
    expect(api.previewConversion.mock.calls[0]![0]).toMatchObject({ input: "/pics/trip/a.png", outputFormat: "webp" });
    expect(api.readThumbnail).toHaveBeenCalledWith({ path: "/pics/trip/a.png", maxSize: 1600 });
    expect(shownSample()).toBe(`data:image/webp;base64,${btoa("sample-1")}`);
    expect(screen.getByText("20 KB → 10 KB")).toBeInTheDocument();
  });

  it("asks once for a burst of setting changes, then shows the new sample", async () => {
    const { api, update } = setup();
    await rest();
    update({ resize: { mode: "fit", width: 800, height: 800 } });
    await act(async () => vi.advanceTimersByTime(100));
    update({ encodingByFormat: { webp: { preset: "custom", qualityValue: 40, lossless: false } } });
    await act(async () => vi.advanceTimersByTime(100));
    update({ metadata: "strip-all" });
    expect(api.previewConversion).toHaveBeenCalledTimes(1);
    await rest();
    expect(api.previewConversion).toHaveBeenCalledTimes(2);
    expect(api.previewConversion.mock.calls[1]![0]).toMatchObject({ quality: { qualityValue: 40 }, resize: { mode: "fit", width: 800 }, metadata: { mode: "strip-all" } });
    await settleLoading();
    expect(shownSample()).toBe(`data:image/webp;base64,${btoa("sample-2")}`);
    // A change that leads back to the settings last asked for asks nothing.
    update({ metadata: "safe" });
    update({ metadata: "strip-all" });
    await rest();
    expect(api.previewConversion).toHaveBeenCalledTimes(2);
  });

  it("asks for nothing while the quality slider is held, and asks once it is let go", async () => {
    const { api, update } = setup({}, { formats: ["webp"] });
    await rest();
    const slider = screen.getByRole("slider");
    fireEvent.pointerDown(slider);
    update({ encodingByFormat: { webp: { preset: "custom", qualityValue: 55, lossless: false } } });
    await rest();
    await rest();
    expect(api.previewConversion).toHaveBeenCalledTimes(1);
    fireEvent.pointerUp(slider);
    expect(api.previewConversion).toHaveBeenCalledTimes(1);
    await rest();
    expect(api.previewConversion).toHaveBeenCalledTimes(2);
    expect(api.previewConversion.mock.calls[1]![0]).toMatchObject({ quality: { qualityValue: 55 } });
  });

  it("samples another file chosen in the picker, and another format chosen by the screen", async () => {
    const { api, update, onFormatChange } = setup();
    await rest();
    fireEvent.click(screen.getByRole("button", { name: "Preview file" }));
    fireEvent.click(screen.getByRole("option", { name: "c.jpg" }));
    expect(screen.getByRole("button", { name: "Preview file" })).toHaveTextContent("c.jpg");
    await rest();
    expect(api.previewConversion.mock.calls[1]![0]).toMatchObject({ input: "/pics/home/c.jpg", outputFormat: "webp" });
    fireEvent.change(screen.getByLabelText("Preview format"), { target: { value: "jpeg" } });
    expect(onFormatChange).toHaveBeenCalledWith("jpeg");
    update({}, { format: "jpeg" });
    await rest();
    expect(api.previewConversion.mock.calls[2]![0]).toMatchObject({ input: "/pics/home/c.jpg", outputFormat: "jpeg" });
    expect(screen.getByRole("region", { name: "As JPEG" })).toBeInTheDocument();
  });

  it("when compressing, shows a file of the previewed type", async () => {
    const { api } = setup({}, { compress: true, formats: ["jpeg", "png"], format: "jpeg" });
    expect(screen.getByLabelText("Preview type")).toHaveValue("jpeg");
    expect(screen.getByRole("button", { name: "Preview file" })).toHaveTextContent("b.jpg");
    await rest();
    expect(api.previewConversion.mock.calls[0]![0]).toMatchObject({ input: "/pics/trip/b.jpg", outputFormat: "jpeg" });
  });

  it("keeps a quality given to this file for it alone, samples with it, and lets the file go back to the setup default", async () => {
    const { api, overrides, state } = setup({}, { formats: ["webp"] });
    await rest();
    const applyTo = screen.getByLabelText("Apply to");
    expect(applyTo).toHaveValue("all");
    expect([...applyTo.querySelectorAll("option")].map((option) => option.textContent)).toEqual(["This file", "Same folder (2)", "All WebP (3)"]);
    fireEvent.change(applyTo, { target: { value: "this-file" } });
    expect(screen.getByText("Updates quality for this file only.")).toBeInTheDocument();
    const field = screen.getByRole("spinbutton");
    fireEvent.change(field, { target: { value: "35" } });
    fireEvent.blur(field);
    await rest();
    expect(api.previewConversion).toHaveBeenLastCalledWith(expect.objectContaining({ input: "/pics/trip/a.png", quality: expect.objectContaining({ qualityValue: 35 }) }));
    // The format keeps its own quality; only this file has another.
    expect(state().encodingByFormat.webp).toBeUndefined();
    expect(overrides.resolveOutputPreviewEncoding("/pics/trip/a.png", "webp").qualityValue).toBe(35);
    expect(overrides.resolveOutputPreviewEncoding("/pics/trip/b.jpg", "webp").qualityValue).toBe(85);

    fireEvent.click(screen.getByRole("button", { name: "Use setup default" }));
    expect(overrides.hasOverride("/pics/trip/a.png", "webp")).toBe(false);
    expect(screen.queryByRole("button", { name: "Use setup default" })).toBeNull();
    await rest();
    expect(api.previewConversion).toHaveBeenLastCalledWith(expect.objectContaining({ quality: expect.objectContaining({ qualityValue: 85 }) }));
  });

  it("sets the format's own quality for every file, and back to its default from Use setup default", async () => {
    const { state } = setup({}, { formats: ["webp"] });
    await rest();
    const field = screen.getByRole("spinbutton");
    fireEvent.change(field, { target: { value: "42" } });
    fireEvent.blur(field);
    expect(state().encodingByFormat.webp).toMatchObject({ qualityValue: 42 });
    fireEvent.click(screen.getByRole("button", { name: "Use setup default" }));
    expect(state().encodingByFormat.webp).toBeUndefined();
  });

  it("says how to get a file to preview, and forgets the sample when the step is left", async () => {
    const empty = setup({ sourceEntries: [] }, { files: [] });
    expect(screen.getByText("Add images on Files to preview a sample here.")).toBeInTheDocument();
    await rest();
    expect(empty.api.previewConversion).not.toHaveBeenCalled();
    empty.unmount();

    const scanning = setup({}, { files: [] });
    expect(screen.getByText("No included images are ready to preview yet. Finish scanning on Files, or include at least one image.")).toBeInTheDocument();
    scanning.unmount();

    const { runner, unmount } = setup();
    await rest();
    expect(runner.session).not.toBeNull();
    unmount();
    expect(runner.session).toBeNull();
  });
});
