// The details under a picture sample: sizes before and after, bytes before
// and after, how long the sample took and what the module warned about.

/** A picture sample as the picture module answers it. */
export interface PictureSampleReply {
  mimeType: string;
  base64: string;
  width: number;
  height: number;
  outputWidth: number;
  outputHeight: number;
  inputBytes: number;
  outputBytes: number;
  encodeMs: number;
  outputFormat: string;
  warnings: string[];
}

export interface PictureSize {
  width: number;
  height: number;
}

function known(size: PictureSize | null | undefined): size is PictureSize {
  return !!size && size.width > 0 && size.height > 0;
}

/** "<w>×<h>px → <ow>×<oh>px", or only the output size when the source's is unknown. */
export function dimensionsText(source: PictureSize | null | undefined, reply: Pick<PictureSampleReply, "outputWidth" | "outputHeight">): string {
  const output = `${reply.outputWidth}×${reply.outputHeight}px`;
  return known(source) ? `${source.width}×${source.height}px → ${output}` : output;
}

function kilobytes(bytes: number): string {
  return `${Math.round(bytes / 1024).toLocaleString("en-US")} KB`;
}

/** "<in> KB → <out> KB", rounded to whole kilobytes. */
export function estimatedSizeText(reply: Pick<PictureSampleReply, "inputBytes" | "outputBytes">): string {
  return `${kilobytes(reply.inputBytes)} → ${kilobytes(reply.outputBytes)}`;
}

export function encodeTimeText(encodeMs: number): string {
  return `${Math.round(encodeMs)} ms (this sample only)`;
}

export function warningsText(warnings: readonly string[]): string | null {
  return warnings.length > 0 ? warnings.join(" · ") : null;
}

export function sampleDataUrl(reply: Pick<PictureSampleReply, "mimeType" | "base64">): string {
  return `data:${reply.mimeType};base64,${reply.base64}`;
}
