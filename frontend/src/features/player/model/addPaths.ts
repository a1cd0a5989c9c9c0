import { formatCount } from "../../../lib/text";
import { playerKindOfFile, type FirstBytesReader, type PlayerKind } from "./kinds";
import { makeLibraryItem, newItems, type MediaLibraryItem } from "./library";

// Turning chosen or scanned paths into library items.

export const NOTHING_FOUND_TEXT = "No supported audio or video files were found.";

export function filesAddedText(count: number): string {
  return `${formatCount(count)} ${count === 1 ? "file" : "files"} added to your library.`;
}

export function scanCancelledText(found: number): string {
  return found === 0
    ? "Scan cancelled. No media files had been found yet."
    : `Scan cancelled. ${formatCount(found)} ${found === 1 ? "file" : "files"} found so far saved to your library.`;
}

export interface AddedPaths {
  /** Items with a media kind, new or not. */
  media: MediaLibraryItem[];
  /** Those the library does not hold yet. */
  added: MediaLibraryItem[];
}

/** The media items among `paths`, and which of them are new to `library`. */
export async function itemsForPaths(
  paths: readonly string[],
  library: readonly MediaLibraryItem[],
  readFirst: FirstBytesReader,
  assetUrl: (path: string) => string,
  now: number,
): Promise<AddedPaths> {
  const media: MediaLibraryItem[] = [];
  for (const path of paths) {
    const kind: PlayerKind | null = await playerKindOfFile(path, readFirst);
    if (kind) media.push(makeLibraryItem(path, kind, now, assetUrl));
  }
  return { media, added: newItems(library, media) };
}
