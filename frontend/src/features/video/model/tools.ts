// The video tools' fields and the payloads their commands take, and the
// frame scrubber's "set at cursor" rules, kept apart from any screen.

export type ThumbnailMode = "single" | "sprite-sheet" | "storyboard" | "best-frame" | "per-chapter";
export type ClipFormat = "gif" | "webp" | "avif";

export interface ThumbnailFields {
  mode: ThumbnailMode;
  width: number;
  count: number;
  singleAtSeconds: number;
}

export interface ClipFields {
  format: ClipFormat;
  start: number;
  end: number;
  width: number;
  fps: number;
}

export const DEFAULT_THUMBNAIL_FIELDS: ThumbnailFields = { mode: "single", width: 320, count: 9, singleAtSeconds: 0 };
export const DEFAULT_CLIP_FIELDS: ClipFields = { format: "gif", start: 0, end: 3, width: 320, fps: 15 };

/** A typed field's number, or `fallback` when it does not read as one. */
export function readNumberField(text: string, fallback: number): number {
  if (text.trim() === "") return fallback;
  const value = Number(text);
  return Number.isFinite(value) ? value : fallback;
}

export function thumbnailOptions(fields: ThumbnailFields): Record<string, unknown> {
  const common = { width: fields.width, format: "jpeg", qualityValue: 85 };
  switch (fields.mode) {
    case "single":
      return { ...common, mode: "single", at: { kind: "seconds", value: fields.singleAtSeconds } };
    case "sprite-sheet":
      return { ...common, mode: "sprite-sheet", columns: 3, rows: Math.max(1, Math.ceil(fields.count / 3)), sampleStrategy: "evenly" };
    case "storyboard":
      return { ...common, mode: "storyboard", intervalSeconds: 5 };
    case "best-frame":
      return { ...common, mode: "best-frame", count: fields.count };
    case "per-chapter":
      return { ...common, mode: "per-chapter", withinChapterFraction: 0.5 };
  }
}

export function thumbnailsPayload(inputPath: string, outputDir: string, fields: ThumbnailFields) {
  return { plan: { inputPath, outputDir, outputBaseName: "thumb", options: thumbnailOptions(fields), conflict: "rename" } };
}

export function clipPayload(inputPath: string, outputDir: string, fields: ClipFields) {
  return {
    plan: {
      inputPath,
      outputDir,
      outputBaseName: "clip",
      options: {
        format: fields.format,
        startSeconds: fields.start,
        endSeconds: fields.end,
        width: fields.width,
        fps: fields.fps,
        loopCount: 0,
        qualityValue: 75,
        paletteSize: 256,
        dither: "bayer",
      },
      conflict: "rename",
    },
  };
}

export function streamsPayload(inputPath: string, outputDir: string, streamIndex: number) {
  return { inputPath, outputDir, streams: [{ index: streamIndex }], conflict: "rename" };
}

export function scanProbePayload(path: string) {
  return { paths: [path], recursive: false, maxFiles: 1, probeMetadata: true };
}

const clamp = (value: number, duration: number) => Math.min(Math.max(0, value), Math.max(0, duration));

/** "Set frame at cursor": the cursor clamped to the video. */
export function setFrameAtCursor(cursor: number, duration: number): number {
  return clamp(cursor, duration);
}

/** "Set IN": the start at the cursor; an end not after it moves one second on. */
export function setClipIn(range: { start: number; end: number }, cursor: number, duration: number) {
  const start = clamp(cursor, duration);
  return { start, end: start >= range.end ? Math.min(duration, start + 1) : range.end };
}

/** "Set OUT": the end at the cursor; a start not before it moves one second back. */
export function setClipOut(range: { start: number; end: number }, cursor: number, duration: number) {
  const end = clamp(cursor, duration);
  return { start: end <= range.start ? Math.max(0, end - 1) : range.start, end };
}

export const twoDecimals = (value: number) => value.toFixed(2);

export function clipRangeText(start: number, end: number): string {
  return `Clip range: ${twoDecimals(start)}s → ${twoDecimals(end)}s (${twoDecimals(Math.max(0, end - start))}s)`;
}

/** Stream results as the tool lists them: "[<status>] <path> (<detail>)". */
export function streamResultLines(outputs: readonly { status: string; path: string; detail?: string }[]): string {
  return outputs.map((output) => `[${output.status}] ${output.path}${output.detail ? ` (${output.detail})` : ""}`).join("\n");
}
