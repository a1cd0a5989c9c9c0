import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { ConvertModeSidebarProvider } from "../../convert-wizard";
import { LocaleProvider } from "../../i18n";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { PictureConvertController } from "../controller/PictureConvertController";
import type { PictureOperation } from "../api/pictureSidecarApi";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import { PictureConvertScreen } from "./PictureConvertScreen";

afterEach(() => window.localStorage.clear());

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function row(id: string, input: string, output: string, format: string, decision = "convert", conflictKind = "none") {
  return { id, input: { path: input, format, width: 64, height: 64, bytes: 4000, hasAlpha: false }, outputFile: output, outputFormat: format, conflictKind, decision };
}

function fakeApi(rows: ReturnType<typeof row>[], run: Record<string, unknown> = {}) {
  return {
    planConversions: vi.fn(async () => ({ planId: "p1", rows, rowCount: rows.length, warnings: [], preflightFindings: [] })),
    getPreparedPlan: vi.fn(),
    convertImages: vi.fn(async () => ({ completed: rows.length, failed: 0, skipped: 0, results: [], ...run })),
    scanImages: vi.fn(async () => ({ files: [] })),
    onPictureEvent: vi.fn(() => () => {}),
  } as unknown as PictureSidecarApi;
}

function show(api: PictureSidecarApi, operation: PictureOperation, files: string[]) {
  const c = new PictureConvertController({ api, operation, getSettings: () => DEFAULT_PICTURE_SETTINGS, yieldToIdle: async () => {} });
  c.receivePaths(files);
  render(
    <LocaleProvider>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>
          <PictureConvertScreen controller={c} writableFormats={["jpeg", "png", "webp"]} navigate={() => {}} />
        </BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </LocaleProvider>,
  );
  return c;
}

describe("the picture compress Review", () => {
  it("counts the formats the batch really writes", async () => {
    const api = fakeApi([row("r1", "/in/a.jpg", "/out/a.jpg", "jpeg"), row("r2", "/in/b.png", "/out/b.png", "png"), row("r3", "/in/c.jpg", "/out/c.jpg", "jpeg")]);
    const c = show(api, "compress", ["/in/a.jpg", "/in/b.png", "/in/c.jpg"]);
    act(() => c.set({ outputPath: "/out" }));
    await act(() => c.prepare());
    expect(c.state.step).toBe("review");
    expect(screen.getByLabelText("Output formats: 2")).toBeInTheDocument();
  });
});

describe("the picture Review's findings", () => {
  it("holds the start while images will fail, until they are dropped from the batch", async () => {
    const api = fakeApi([row("r1", "/in/a.jpg", "/out/a.webp", "webp"), row("r2", "/in/b.jpg", "/out/b.webp", "webp"), row("r3", "/in/c.jpg", "/out/c.webp", "webp")]);
    vi.mocked(api.planConversions).mockResolvedValueOnce({
      planId: "p1",
      rows: [row("r1", "/in/a.jpg", "/out/a.webp", "webp"), row("r2", "/in/b.jpg", "/out/b.webp", "webp"), row("r3", "/in/c.jpg", "/out/c.webp", "webp")],
      warnings: [],
      preflightFindings: [
        { severity: "warning", code: "source-missing", message: "a.jpg is gone.", rowId: "r1" },
        { severity: "warning", code: "source-empty", message: "b.jpg is empty.", rowId: "r2" },
      ],
    });
    const c = show(api, "convert", ["/in/a.jpg", "/in/b.jpg", "/in/c.jpg"]);
    act(() => c.set({ outputPath: "/out" }));
    await act(() => c.prepare());
    expect(screen.getByText("2 images will fail during conversion")).toBeInTheDocument();
    expect(c.startBlockReason()).toBe("Some files will fail during conversion. Convert anyway or drop them first.");
    fireEvent.click(screen.getByRole("button", { name: "Drop from batch" }));
    expect(c.startBlockReason()).toBeUndefined();
    expect(c.state.reviewRows.map((r) => r.decision)).toEqual(["skip", "skip", "overwrite"]);
    expect(screen.queryByText(/will fail during conversion/)).toBeNull();
  });
});

describe("the picture simple Output step", () => {
  it("offers a card per format this computer writes, and a card picks just its format", () => {
    const c = show(fakeApi([]), "convert", ["/in/a.png"]);
    act(() => c.set({ step: "setup-output", outputPath: "/out", outputFormats: ["jpeg"] }));
    for (const name of ["JPEG (JPEG)", "PNG (PNG)", "WebP (WebP)"]) expect(screen.getByRole("button", { name })).toBeInTheDocument();
    for (const name of ["AVIF (AVIF)", "TIFF (TIFF)", "HEIC/HEIF (HEIC/HEIF)"]) expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.getByRole("button", { name: "JPEG (JPEG)" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText("Photos and maximum compatibility.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "PNG (PNG)" }));
    expect(c.state.outputFormats).toEqual(["png"]);
    expect(screen.getByRole("button", { name: "PNG (PNG)" })).toHaveAttribute("aria-pressed", "true");
  });
});

describe("the picture compress Output step", () => {
  it("tunes each type of the batch and plans with those encodings", async () => {
    const api = fakeApi([row("r1", "/in/a.jpg", "/out/a.jpg", "jpeg")]);
    const c = show(api, "compress", ["/in/a.jpg", "/in/b.png", "/in/c.gif", "/in/d.jpeg"]);
    act(() => c.set({ outputPath: "/out", step: "setup-output" }));
    expect(screen.getByText(/Files keep their type and pixel size/)).toBeInTheDocument();
    // The card tunes the other types; the type in the inline sample is tuned there.
    expect(within(screen.getByRole("region", { name: "Preview" })).getAllByRole("slider").map((slider) => slider.getAttribute("aria-label"))).toEqual(["JPEG Quality (q:v)"]);
    expect(screen.getAllByRole("slider").map((slider) => slider.getAttribute("aria-label"))).toEqual(["PNG Compression", "JPEG Quality (q:v)"]);
    const field = screen.getByLabelText("JPEG quality (q:v) value");
    fireEvent.change(field, { target: { value: "12" } });
    fireEvent.blur(field);
    await act(() => c.prepare());
    const request = vi.mocked(api.planConversions).mock.calls[0]![0];
    expect(request).toMatchObject({ sameAsInput: true, qualityByFormat: { jpeg: { preset: "custom", qualityValue: 12, lossless: false } } });
  });
});

describe("the Optimize for Web screen", () => {
  it("optimizes in one click from the sources and shows what the copies saved", async () => {
    const api = fakeApi([row("r1", "/photos/a.jpg", "/photos/optimized/a.webp", "webp"), row("r2", "/photos/b.png", "/photos/optimized/b.webp", "webp")], {
      totalBytesIn: 4 * 1_048_576,
      totalBytesOut: 1_048_576,
    });
    const c = show(api, "optimize-web", ["/photos/a.jpg", "/photos/b.png"]);
    expect(screen.getByText(/Saves new WebP copies in an "optimized" folder next to your originals/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "/photos/optimized" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Optimize 2 images" }));
    await act(settle);
    expect(api.convertImages).toHaveBeenCalledTimes(1);
    expect(c.state.step).toBe("results");
    expect(screen.getByText("All done!")).toBeInTheDocument();
    expect(screen.getByText("2 optimized")).toBeInTheDocument();
    expect(screen.getByText("4.0 MB → 1.0 MB")).toBeInTheDocument();
    expect(screen.getByText("Saved 75%")).toBeInTheDocument();
  });

  it("shows the sources again when a Review step was left behind", () => {
    const c = show(fakeApi([]), "optimize-web", []);
    act(() => c.set({ step: "review" }));
    expect(screen.getByRole("button", { name: "Optimize for Web" })).toHaveAttribute("aria-disabled", "true");
    expect(screen.getByText("Drop images or a folder. Outputs go in an optimized subfolder; originals stay put.")).toBeInTheDocument();
  });
});
