// The video module's findings tables for the Review's findings panel.

export const VIDEO_FINDINGS = {
  neverShown: new Set(["in-place-overwrite-risk"]),
  rowFailures: new Set(["source-empty", "source-missing"]),
  hiddenInSimpleMode: new Set([
    "lossy-reencode",
    "audio-reencode",
    "estimated-size-larger-than-source",
    "estimated-size-large",
    "metadata-fields-dropped",
    "subtitles-burned",
    "hdr-signalling-changed",
    "batch-very-large",
    "hardware-encoder-fallback",
    "resize-upscale",
    "frame-rate-forced",
  ]),
  titles: {
    "codec-container-incompatible": "Codec and container are incompatible",
    "lossy-reencode": "Video will be re-encoded",
    "audio-reencode": "Audio will be re-encoded",
    "subtitles-dropped": "Subtitles will be dropped",
    "subtitles-burned": "Subtitles will be burned in",
    "hdr-signalling-changed": "HDR signalling may change",
    "hardware-encoder-fallback": "Hardware encoder unavailable",
    "estimated-size-large": "Output may be large",
    "estimated-size-larger-than-source": "Output will be larger than source",
    "unsupported-output-format": "Output format is unsupported",
    "ffmpeg-not-found": "ffmpeg is missing",
    "in-place-overwrite-risk": "Input could be overwritten",
    "duration-very-long": "Source is very long",
    "free-disk-space-low": "Disk space is low",
    "output-volume-readonly": "Output volume is read-only",
    "source-missing": "Source file is missing",
    "source-empty": "Source file is empty",
    "output-path-too-long": "Output path is too long",
    "batch-very-large": "Batch is very large",
    "resize-upscale": "Output will upscale the source",
    "frame-rate-forced": "Frame rate will be changed",
    "metadata-fields-dropped": "Metadata fields may be dropped",
    "trim-split-many-outputs": "Trim will create multiple outputs",
  } as Record<string, string>,
  nouns: { one: "file", many: "files" },
} as const;

export function videoFindingTitle(code: string): string {
  return VIDEO_FINDINGS.titles[code] ?? code.replace(/-/g, " ");
}

export function videoRowFailureText(count: number, locale?: string): { title: string; action: string } {
  const n = count.toLocaleString(locale);
  return count === 1
    ? { title: "1 file will fail during conversion", action: "Show which file" }
    : { title: `${n} files will fail during conversion`, action: "Show which files" };
}
