import { describe, expect, it } from "vitest";
import { videoFailureWording } from "./failureWording";
import { videoFindingTitle, videoRowFailureText } from "./findings";
import {
  defaultCodecForContainer,
  parseVideoPresetId,
  videoAcceptedFormatsText,
  videoDisplayLabel,
  videoOutputLabel,
  videoPickerExtensions,
  videoPresetId,
  videoShortLabel,
} from "./formats";
import { cpuPressureText, DEFAULT_VIDEO_SETTINGS, readVideoSettings, recommendedEncoderCount, shownThreadsPerEncoder } from "./settings";
import {
  changeContainer,
  defaultVideoTarget,
  nextVideoTargetId,
  offeredCodecs,
  offeredContainers,
  restrictTarget,
  simpleModeRepresents,
  targetFromPresetId,
  videoCompressTargets,
  videoResizeCheck,
  type VideoCapabilities,
} from "./targets";
import {
  clipPayload,
  clipRangeText,
  readNumberField,
  setClipIn,
  setClipOut,
  setFrameAtCursor,
  streamResultLines,
  streamsPayload,
  thumbnailOptions,
} from "./tools";

describe("video preset ids and labels", () => {
  it.each([
    ["mp4", "h264", "mp4-h264", "MP4 (H264)", "MP4 (H.264)"],
    ["mp4", "hevc", "mp4-h265", "MP4 (H265)", "MP4 (H.265)"],
    ["webm", "vp9", "webm-vp9", "WEBM (VP9)", "WebM (VP9)"],
    ["mov", "prores", "mov-prores", "MOV (PRORES)", "MOV (ProRes)"],
  ])("%s with %s", (container, codec, id, short, display) => {
    expect(videoPresetId(container, codec)).toBe(id);
    expect(parseVideoPresetId(id)).toEqual({ container, codec });
    expect(videoShortLabel(container, codec)).toBe(short);
    expect(videoDisplayLabel(container, codec)).toBe(display);
  });

  it("reads a codec with dashes and refuses an id without a codec", () => {
    expect(parseVideoPresetId("mkv-some-codec")).toEqual({ container: "mkv", codec: "some-codec" });
    expect(parseVideoPresetId("mp4")).toBeNull();
    expect(parseVideoPresetId("mp4-")).toBeNull();
  });

  it("labels planned outputs and the container filter", () => {
    expect(videoOutputLabel("mp4 (h265)")).toBe("MP4 (H.265)");
    expect(videoOutputLabel("mkv")).toBe("MKV");
    expect(videoOutputLabel("xyz(abc)")).toBe("XYZ (ABC)");
    expect(videoOutputLabel("odd")).toBe("ODD");
    expect(videoOutputLabel("")).toBe("");
    expect(videoAcceptedFormatsText([])).toBe("Select at least one container below.");
    expect(videoAcceptedFormatsText(null)).toBe("Formats: all supported video containers");
    expect(videoAcceptedFormatsText(["webm", "ts"])).toBe("Formats: WebM, TS");
    expect(videoPickerExtensions.split(",")).toHaveLength(16);
  });

  it("prefers vp9 for webm and h264 for mp4", () => {
    expect(defaultCodecForContainer("webm")).toBe("vp9");
    expect(defaultCodecForContainer("mp4")).toBe("h264");
    expect(defaultCodecForContainer("ogv")).toBe("theora");
    expect(defaultCodecForContainer("webp")).toBe("h264");
  });
});

describe("video targets", () => {
  const base = defaultVideoTarget("target-1", "mp4", "h264");

  it("makes a card's target and relabels it on an advanced edit", () => {
    const h265 = targetFromPresetId("mp4-h265", base, "target-2")!;
    expect(h265).toMatchObject({ id: "target-2", label: "MP4 (H265)", videoCodec: { codec: "hevc" } });
    expect(changeContainer(h265, "mov", null).label).toBe("MOV (H.265)");
    expect(nextVideoTargetId([{ id: "target-1" }, { id: "target-3" }])).toBe("target-2");
  });

  it.each([
    ["mkv with vp9 to mp4 takes h264", "mkv", "vp9", "mp4", "h264"],
    ["mp4 with h264 to mov keeps h264", "mp4", "h264", "mov", "h264"],
    ["mkv with ffv1 to webm takes av1", "mkv", "ffv1", "webm", "av1"],
  ])("%s", (_, from, codec, to, expected) => {
    expect(changeContainer(defaultVideoTarget("t", from, codec), to, null).videoCodec.codec).toBe(expected);
  });

  it("offers only what the capabilities say this computer writes", () => {
    const caps: VideoCapabilities = {
      containers: Object.fromEntries(["mp4", "mkv", "webm", "mov", "gif", "webp"].map((c) => [c, { read: true, write: c !== "gif" && c !== "webp" }])),
      videoCodecs: { h264: { softwareEncoders: ["libx264"] }, vp9: { softwareEncoders: ["libvpx-vp9"] }, vp8: { softwareEncoders: ["libvpx"] }, av1: { softwareEncoders: [] } },
    };
    expect(offeredCodecs("webm", caps)).toEqual(["vp9", "vp8"]);
    expect(offeredContainers(caps)).toEqual(["mp4", "mkv", "webm", "mov"]);
    expect(offeredContainers(null)).not.toContain("webp");
    const webmAv1 = restrictTarget(defaultVideoTarget("t", "webm", "av1"), caps);
    expect(webmAv1).toMatchObject({ outputContainer: "webm", videoCodec: { codec: "vp9" }, label: "WebM (VP9)" });
    expect(restrictTarget(defaultVideoTarget("t", "gif", "gif"), caps).outputContainer).toBe("mp4");
    expect(offeredCodecs("webm", {})).toEqual(["av1", "vp9", "vp8"]);
  });

  it("makes one compress target per input container, in first-seen order", () => {
    const made = videoCompressTargets(
      [{ container: "mp4" }, { container: "mov" }, { container: "mp4" }, { container: "mkv" }, { container: "ogv" }, { container: "webm" }, { container: "webp" }, {}],
      [base],
    );
    expect(made.map((t) => [t.id, t.label, t.videoCodec.codec])).toEqual([
      ["target-1-same-mp4", "MP4 compressed", "h264"],
      ["target-1-same-mov", "MOV compressed", "h264"],
      ["target-1-same-mkv", "MKV compressed", "h264"],
      ["target-1-same-ogv", "OGV compressed", "theora"],
      ["target-1-same-webm", "WEBM compressed", "vp9"],
    ]);
    expect(videoCompressTargets([{ container: "mp4" }], [])).toEqual([]);
  });

  it("checks resize sizes and whether simple mode can show the targets", () => {
    const sized = (mode: "fill" | "stretch" | "exact", width?: number) => ({ ...base, resize: { ...base.resize, mode, width, height: 100 } });
    expect(videoResizeCheck([base, sized("fill")])).toBe("Fill (crop) needs a width and height to crop to.");
    expect(videoResizeCheck([sized("stretch", 0)])).toBe("Stretch needs a width and height to scale to.");
    expect(videoResizeCheck([sized("exact")])).toBe("Exact needs a width and height to scale to.");
    expect(videoResizeCheck([sized("exact", 10)])).toBeNull();
    expect(simpleModeRepresents([base, { ...base, id: "target-2" }])).toBe(false);
    expect(simpleModeRepresents([base, targetFromPresetId("webm-vp9", base, "target-2")!])).toBe(true);
  });
});

describe("video settings", () => {
  it.each([
    [16, 4],
    [8, 2],
    [2, 1],
    [64, 4],
  ])("a %i-core machine recommends %i encoders", (cpu, encoders) => {
    expect(recommendedEncoderCount(cpu)).toBe(encoders);
  });

  it("reads stored settings defensively", () => {
    expect(readVideoSettings("{oops")).toEqual(DEFAULT_VIDEO_SETTINGS);
    expect(readVideoSettings(JSON.stringify({ maxConcurrentEncoders: 99.4, defaultOutputContainer: "webp", defaultConflict: "explode", defaultSelfConvert: "overwrite" }))).toEqual({
      ...DEFAULT_VIDEO_SETTINGS,
      maxConcurrentEncoders: 64,
      defaultOutputContainer: "webp",
    });
    expect(readVideoSettings(JSON.stringify({ defaultOutputContainer: "mpeg" })).defaultOutputContainer).toBe("mp4");
  });

  it("shows the thread field and CPU pressure from the settings", () => {
    expect(shownThreadsPerEncoder(DEFAULT_VIDEO_SETTINGS, 16)).toBe(4);
    expect(cpuPressureText(DEFAULT_VIDEO_SETTINGS, 16)).toBe("≤ 64");
    expect(cpuPressureText({ ...DEFAULT_VIDEO_SETTINGS, maxConcurrentEncoders: 3, ffmpegThreadsPerEncoder: 2 }, 16)).toBe("6");
  });
});

describe("video result wording", () => {
  it.each([
    ["ffmpeg exited with code 1: Cannot load nvcuda.dll", "Hardware video encoding is unavailable on this computer. Choose software encoding and retry the failed file."],
    ["ffmpeg exited with code 1.", "The conversion failed during encoding."],
    ["ffmpeg exited with code 1: Invalid argument", "The conversion failed: Invalid argument"],
    ["ffmpeg exited 2: open: No such file or directory", "The conversion failed because the input file or output folder is missing."],
    ["ffmpeg exited with code 1: Permission denied", "Windows blocked access to the source file or output path. Close any app using that video, then retry the failed file."],
    ["ffmpeg exited with code -9: No space left on device", "The conversion failed because there is not enough disk space on the output drive."],
    ["ffmpeg not found", "The conversion could not start because ffmpeg is missing from this install."],
    ["Cancelled", "The conversion was cancelled before it finished."],
    ["Output exists; skipped.", "The file was skipped because the output already exists."],
    ["Argument assembly failed: The source has no stream 9.", "The conversion could not start because the encode settings were invalid."],
    ["Failed to commit output: EACCES: permission denied", "The converted file was not saved because Windows blocked writing to the output folder."],
    ["Failed to commit output: ENOENT", "The converted file was not saved because the output folder is missing, was moved, or is on a drive that disconnected."],
    ["Failed to commit output: Input/output error", "The converted file was not saved because it could not be written to disk."],
    ["Failed to create output directory: /x", "Could not create the output folder. Check that the path exists and you have permission to write there."],
    ["ffmpeg exited with code 1: partial output may remain at /tmp/x", "ffmpeg exited with code 1: partial output may remain at /tmp/x"],
    ["Something else", "Something else"],
  ])("%s", (detail, sentence) => {
    expect(videoFailureWording({ status: "failed", detail }, "fallback")).toBe(sentence);
  });

  it("falls back without a detail and titles the findings", () => {
    expect(videoFailureWording({ status: "skipped" }, "Skipped.")).toBe("Skipped.");
    expect(videoFindingTitle("hardware-encoder-fallback")).toBe("Hardware encoder unavailable");
    expect(videoFindingTitle("two-pass-ignored")).toBe("two pass ignored");
    expect(videoRowFailureText(2, "en").title).toBe("2 files will fail during conversion");
    expect(videoRowFailureText(1).action).toBe("Show which file");
  });
});

describe("video tool options", () => {
  it.each([
    [10, 4],
    [2, 1],
    [9, 3],
  ])("a sprite sheet of %i frames has 3 columns and %i rows", (count, rows) => {
    expect(thumbnailOptions({ mode: "sprite-sheet", width: 320, count, singleAtSeconds: 0 })).toMatchObject({ columns: 3, rows });
  });

  it("sends each thumbnail mode's own options", () => {
    const storyboard = thumbnailOptions({ mode: "storyboard", width: 200, count: 9, singleAtSeconds: 0 });
    expect(storyboard).toEqual({ width: 200, format: "jpeg", qualityValue: 85, mode: "storyboard", intervalSeconds: 5 });
    expect(thumbnailOptions({ mode: "single", width: 320, count: 9, singleAtSeconds: 2.5 })).toMatchObject({ at: { kind: "seconds", value: 2.5 } });
    expect(thumbnailOptions({ mode: "per-chapter", width: 320, count: 9, singleAtSeconds: 0 })).toMatchObject({ withinChapterFraction: 0.5 });
    expect(clipPayload("/a.mp4", "/out", { format: "webp", start: 1, end: 2, width: 200, fps: 12 }).plan.options).toEqual({
      format: "webp", startSeconds: 1, endSeconds: 2, width: 200, fps: 12, loopCount: 0, qualityValue: 75, paletteSize: 256, dither: "bayer",
    });
    expect(streamsPayload("/a.mp4", "/out", readNumberField("", 0))).toEqual({ inputPath: "/a.mp4", outputDir: "/out", streams: [{ index: 0 }], conflict: "rename" });
    expect(readNumberField("abc", 320)).toBe(320);
    expect(streamResultLines([{ status: "completed", path: "/o/a.opus" }, { status: "failed", path: "/o/b", detail: "no" }])).toBe("[completed] /o/a.opus\n[failed] /o/b (no)");
  });

  it("clamps the scrubber's frame, IN and OUT", () => {
    expect(setFrameAtCursor(12, 10)).toBe(10);
    expect(setFrameAtCursor(-1, 10)).toBe(0);
    expect(setClipIn({ start: 0, end: 3 }, 4, 10)).toEqual({ start: 4, end: 5 });
    expect(setClipIn({ start: 0, end: 3 }, 4, 4.5)).toEqual({ start: 4, end: 4.5 });
    expect(setClipOut({ start: 1, end: 3 }, 0.5, 10)).toEqual({ start: 0, end: 0.5 });
    expect(setClipOut({ start: 1, end: 3 }, 20, 10)).toEqual({ start: 1, end: 10 });
    expect(clipRangeText(1, 3.5)).toBe("Clip range: 1.00s → 3.50s (2.50s)");
  });
});
