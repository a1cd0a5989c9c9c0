import type { SourceEntry } from "../../../lib/paths";
import type { ScanImagesReply } from "../api/contract.gen";
import { pictureOutputFormats, type PictureEncoding } from "../model/formats";
import { pictureFormatOfPath } from "../model/requests";

// What a file-manager job asks of the picture wizard: a shipped output, the
// pictures of its files and folders, and the setup it puts aside while it runs.

export const EXPLORER_OUTPUT_REFUSED = "Explorer convert output is not a shipped picture type.";
export const EXPLORER_SCAN_MAX_FILES = 50_000;

export function noSupportedPicturesMessage(format: string): string {
  return `No supported pictures files to convert to ${format}.`;
}

/** The output format a job names; a job for anything but a picture format is refused before it changes anything. */
export function explorerPictureFormat(id: string | undefined): string {
  const format = (id ?? "").trim().toLowerCase();
  if (!(pictureOutputFormats as readonly string[]).includes(format)) throw new Error(EXPLORER_OUTPUT_REFUSED);
  return format;
}

export function explorerScanRequest(files: readonly string[], folders: readonly string[]): Record<string, unknown> {
  return { paths: [...files, ...folders], recursive: true, maxFiles: EXPLORER_SCAN_MAX_FILES };
}

/** The pictures a scan found, once each, in the order found. */
export function scannedPictures(answer: Partial<ScanImagesReply> | undefined): string[] {
  const files = Array.isArray(answer?.files) ? answer.files : [];
  const paths = files.map((file) => file?.path).filter((path): path is string => typeof path === "string" && pictureFormatOfPath(path) !== undefined);
  return [...new Set(paths)];
}

/** The unfinished setup a job puts aside, given back by Start over. */
export interface PictureParkedDraft {
  sourceEntries: SourceEntry[];
  outputPath: string;
  outputFormats: string[];
  encodingByFormat: Record<string, PictureEncoding>;
  resize: { mode: string; width?: number; height?: number; percent?: number; noUpscale?: boolean };
  metadata: "keep-all" | "strip-all" | "safe";
  preserveStructure: boolean;
}

/** The file-manager request whose job the wizard runs. */
export interface PictureExplorerSession {
  requestId: string;
  label: string;
}
