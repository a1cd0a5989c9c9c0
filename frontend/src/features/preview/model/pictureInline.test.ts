import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createLatestWinsQueue } from "./latestWins";
import { createDebouncedSample, inlinePreviewFile, inlinePreviewFormat, inlinePreviewRowId, PICTURE_INLINE_DEBOUNCE_MS, pictureInlineCopy, pictureInlineEmptyText, type PictureInlineCopyInput } from "./pictureInline";

describe("the inline picture sample's copy", () => {
  it.each<[PictureInlineCopyInput, string]>([
    [{ operation: "compress", formatCount: 2, formatLabel: "JPEG", scoped: true }, "See one file with the current compression quality. Quality here sets compression for this type; Apply to chooses which files keep it. This does not write output files."],
    [{ operation: "compress", formatCount: 1, formatLabel: "JPEG", scoped: false }, "See one file with the current compression quality. Quality here sets compression for this type. This does not write output files."],
    [{ operation: "convert", formatCount: 3, formatLabel: "WebP", scoped: true }, "See one file as WebP (one of 3 selected formats). Quality here sets Encoding for WebP; Apply to chooses which files keep it. This does not write output files."],
    [{ operation: "convert", formatCount: 3, formatLabel: "WebP", scoped: false }, "See one file as WebP (one of 3 selected formats). Quality here sets Encoding for WebP. This does not write output files."],
    [{ operation: "convert", formatCount: 1, formatLabel: "AVIF", scoped: true }, "See one file as AVIF. Quality here sets Encoding for AVIF; Apply to chooses which files keep it. This does not write output files."],
    [{ operation: "convert", formatCount: 1, formatLabel: "AVIF", scoped: false }, "See one file as AVIF. Quality here sets Encoding for AVIF. This does not write output files."],
    [{ operation: "convert", formatCount: 0, formatLabel: null, scoped: false }, "See one file with the current output and processing settings. This does not write output files."],
    [{ operation: "optimize-web", formatCount: 1, formatLabel: "WebP", scoped: false }, "See one file with the current output and processing settings. This does not write output files."],
  ])("%j reads as the table says", (input, text) => {
    expect(pictureInlineCopy(input)).toBe(text);
  });

  it("says why there is nothing to show, and names the stand-in row by input and format", () => {
    expect(pictureInlineEmptyText(true)).toBe("No included images are ready to preview yet. Finish scanning on Files, or include at least one image.");
    expect(pictureInlineEmptyText(false)).toBe("Add images on Files to preview a sample here.");
    expect(inlinePreviewRowId("/pics/a b.png", "webp")).toBe("output-preview:/pics/a b.png:webp");
  });
});

describe("the file and format the inline sample shows", () => {
  const files = ["/p/a.png", "/p/b.jpg", "/p/c.jpeg", "/p/d.png"];
  const typeOf = (path: string) => ({ png: "png", jpg: "jpeg", jpeg: "jpeg" })[path.slice(path.lastIndexOf(".") + 1)];

  it.each([
    ["the first file by default", null, null, "/p/a.png"],
    ["the chosen file while offered", "/p/b.jpg", null, "/p/b.jpg"],
    ["the first file once the chosen one is gone", "/p/gone.png", null, "/p/a.png"],
    ["the chosen file when it is of the compressed type", "/p/d.png", "png", "/p/d.png"],
    ["the first file of the compressed type otherwise", "/p/a.png", "jpeg", "/p/b.jpg"],
    ["the first file when no file is of the type", "/p/a.png", "webp", "/p/a.png"],
  ] as const)("%s", (_case, chosen, type, expected) => {
    expect(inlinePreviewFile(files, chosen, type ? { type, typeOf } : {})).toBe(expected);
  });

  it("has nothing to show without files, and falls back to the first format", () => {
    expect(inlinePreviewFile([], null)).toBeNull();
    expect(inlinePreviewFormat(["jpeg", "webp"], "webp")).toBe("webp");
    expect(inlinePreviewFormat(["jpeg", "webp"], "avif")).toBe("jpeg");
    expect(inlinePreviewFormat([], null)).toBeNull();
  });
});

describe("when the inline sample asks for a new sample", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks once the settings have rested, for the newest value only", () => {
    const request = vi.fn();
    const sample = createDebouncedSample<string>({ request });
    sample.change("q=80", "q=80");
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS - 1);
    sample.change("q=70", "q=70");
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS - 1);
    sample.change("q=60", "q=60");
    expect(request).not.toHaveBeenCalled();
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    expect(request.mock.calls).toEqual([["q=60"]]);
  });

  it("asks nothing while a slider is held, and asks once it is let go and the settings rest", () => {
    const request = vi.fn();
    const sample = createDebouncedSample<string>({ request });
    sample.setDragging(true);
    sample.change("q=50", "q=50");
    vi.advanceTimersByTime(5 * PICTURE_INLINE_DEBOUNCE_MS);
    expect(request).not.toHaveBeenCalled();
    sample.setDragging(false);
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    expect(request.mock.calls).toEqual([["q=50"]]);
  });

  it("does not ask again for the settings it last asked for, even after a change and back", () => {
    const request = vi.fn();
    const sample = createDebouncedSample<string>({ request });
    sample.change("a", "a");
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    sample.change("a", "a");
    sample.change("b", "b");
    sample.change("a", "a");
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    expect(request).toHaveBeenCalledTimes(1);
    sample.cancel();
    sample.change("a", "a");
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it("forgets a waiting change when cancelled", () => {
    const request = vi.fn();
    const sample = createDebouncedSample<string>({ request });
    sample.change("a", "a");
    sample.cancel();
    vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    expect(request).not.toHaveBeenCalled();
  });

  it("behind a slow module, three rested changes make two samples: the first and the newest", async () => {
    const answers: Array<(ok: boolean) => void> = [];
    const sent: string[] = [];
    const committed: string[] = [];
    const queue = createLatestWinsQueue<string>({
      request: (value) => {
        sent.push(value);
        return new Promise<boolean>((resolve) => answers.push(resolve));
      },
      onCommitted: (value) => committed.push(value),
    });
    const sample = createDebouncedSample<string>({ request: (value) => queue.enqueue(value) });
    for (const value of ["q=80", "q=70", "q=60"]) {
      sample.change(value, value);
      vi.advanceTimersByTime(PICTURE_INLINE_DEBOUNCE_MS);
    }
    expect(sent).toEqual(["q=80"]);
    answers[0]!(true);
    await vi.waitFor(() => expect(sent).toEqual(["q=80", "q=60"]));
    answers[1]!(true);
    await vi.waitFor(() => expect(committed).toEqual(["q=60"]));
  });
});
