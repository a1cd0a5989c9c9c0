// Local media files as the page can play them. The host serves local files
// under its `asset` scheme, which fetch can read, but the web view's media
// elements refuse custom schemes as their source; such a URL is read into
// memory and handed to the element as an object URL instead.

import { convertFileSrc, isDesktopApp } from "./bridge";

/** The URL under which the page can read a local file, or null outside the suite's window. */
export function localFileUrl(path: string): string | null {
  return hostFileUrl(path, "asset");
}

/**
 * The URL of the host's streaming scheme for a local file: each request is
 * answered with one range of at most 16 MiB, so only long videos use it.
 */
export function streamingFileUrl(path: string): string | null {
  return hostFileUrl(path, "media");
}

function hostFileUrl(path: string, scheme: "asset" | "media"): string | null {
  if (!isDesktopApp()) return null;
  try {
    return convertFileSrc(path, scheme);
  } catch {
    return null;
  }
}

const REFUSED_BY_MEDIA_ELEMENTS = /^(asset|media):|^https?:\/\/(asset|media)\.localhost\//i;

export function mediaElementRefuses(url: string): boolean {
  return REFUSED_BY_MEDIA_ELEMENTS.test(url);
}

export interface PlayableMedia {
  url: string;
  /** Frees the memory behind an object URL made here; harmless for URLs passed through. */
  release: () => void;
}

/**
 * A URL a media element will take for `url`. The whole file is read for a
 * host-scheme URL, so the element can seek in it freely; a failed read
 * rejects as a playback failure would.
 */
export async function playableMediaUrl(url: string, signal?: AbortSignal, mimeType?: string): Promise<PlayableMedia> {
  if (!mediaElementRefuses(url)) return { url, release: () => {} };
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`The file could not be read (status ${response.status}).`);
  const read = await response.blob();
  const blob = mimeType ? new Blob([read], { type: mimeType }) : read;
  if (signal?.aborted) throw new DOMException("The read was cancelled.", "AbortError");
  const objectUrl = URL.createObjectURL(blob);
  return { url: objectUrl, release: () => URL.revokeObjectURL(objectUrl) };
}
