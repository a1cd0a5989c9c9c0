// The start of a text file as the preview shows it: one ranged read, never
// the whole file, and a check that the bytes are text at all.

export const TEXT_PREVIEW_BYTES = 524_288;
const BINARY_SAMPLE = 2048;

/** Binary when it holds a NUL, or when more than 5 % of its first 2,048 characters are control characters. */
export function looksBinary(text: string): boolean {
  if (text.includes("\u0000")) return true;
  const sample = text.slice(0, BINARY_SAMPLE);
  if (sample.length === 0) return false;
  let controls = 0;
  for (let index = 0; index < sample.length; index += 1) {
    const code = sample.charCodeAt(index);
    if ((code < 32 && code !== 9 && code !== 10 && code !== 13) || code === 127) controls += 1;
  }
  return controls / sample.length > 0.05;
}

export interface TextPreview {
  text: string;
  /** The file goes on past what is shown. */
  truncated: boolean;
}

export const BINARY_TEXT_ERROR = "This file looks binary; text preview skipped.";

/**
 * Reads one byte past the limit so a longer file is known to be longer
 * without asking for its size; invalid UTF-8 is replaced, not refused.
 */
export async function loadTextPreview(path: string, readFirstBytes: (path: string, count: number) => Promise<Uint8Array>): Promise<TextPreview> {
  const bytes = await readFirstBytes(path, TEXT_PREVIEW_BYTES + 1);
  const truncated = bytes.length > TEXT_PREVIEW_BYTES;
  const text = new TextDecoder("utf-8").decode(truncated ? bytes.subarray(0, TEXT_PREVIEW_BYTES) : bytes);
  if (looksBinary(text)) throw new Error(BINARY_TEXT_ERROR);
  return { text, truncated };
}
