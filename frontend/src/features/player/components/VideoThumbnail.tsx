import { Film } from "lucide-react";
import { useEffect, useState } from "react";
import { attachStream, prepareVideo } from "../../preview";
import { localFileUrl, streamingFileUrl } from "../../../platform/localMedia";
import type { MediaLibraryItem } from "../model/library";
import { videoMimeType } from "../model/source";

// A video card's picture: a muted off-screen video seeks to a tenth of the
// way in and the frame becomes a JPEG. Cards make theirs one at a time, on
// the same ranged road as playback, so a long file is never read whole.

const THUMBNAIL_QUALITY = 0.78;
const THUMBNAIL_WIDTH = 320;
const made = new Map<string, string>();
let chain: Promise<unknown> = Promise.resolve();

function once<T>(element: HTMLMediaElement, event: string, signal: AbortSignal): Promise<T | void> {
  return new Promise((resolve, reject) => {
    const done = () => resolve();
    const failed = () => reject(new Error("The video could not be read."));
    element.addEventListener(event, done, { once: true });
    element.addEventListener("error", failed, { once: true });
    signal.addEventListener("abort", () => reject(new DOMException("Cancelled", "AbortError")), { once: true });
  });
}

async function makeThumbnail(item: MediaLibraryItem, signal: AbortSignal): Promise<string | null> {
  const asset = localFileUrl(item.path);
  if (!asset) return null;
  const prepared = await prepareVideo(asset, signal, { streamUrl: streamingFileUrl(item.path) ?? undefined, mimeType: videoMimeType(item.path) });
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "metadata";
  let detach = () => {};
  try {
    const loaded = once(video, "loadedmetadata", signal);
    if (prepared.kind === "stream") {
      const stream = attachStream(video, prepared.source);
      detach = () => stream.detach();
    }
    else video.src = prepared.media.url;
    await loaded;
    const seeked = once(video, "seeked", signal);
    video.currentTime = (Number.isFinite(video.duration) ? video.duration : 0) * 0.1;
    await seeked;
    if (video.readyState < 2) await once(video, "loadeddata", signal);
    const canvas = document.createElement("canvas");
    canvas.width = THUMBNAIL_WIDTH;
    canvas.height = Math.max(1, Math.round((THUMBNAIL_WIDTH * (video.videoHeight || 9)) / (video.videoWidth || 16)));
    canvas.getContext("2d")?.drawImage(video, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/jpeg", THUMBNAIL_QUALITY);
  } finally {
    detach();
    if (prepared.kind === "url") prepared.media.release();
    video.removeAttribute("src");
    video.load();
  }
}

export function VideoThumbnail({ item }: { item: MediaLibraryItem }) {
  const [url, setUrl] = useState<string | null>(() => made.get(item.id) ?? null);

  useEffect(() => {
    if (made.has(item.id)) return;
    const controller = new AbortController();
    const turn = chain.then(async () => {
      if (controller.signal.aborted) return;
      const thumbnail = await makeThumbnail(item, controller.signal).catch(() => null);
      if (thumbnail === null) return;
      made.set(item.id, thumbnail);
      if (!controller.signal.aborted) setUrl(thumbnail);
    });
    chain = turn.catch(() => {});
    return () => controller.abort();
  }, [item]);

  return url ? (
    <img src={url} alt="" className="h-full w-full object-cover" />
  ) : (
    <Film className="size-10 text-muted-foreground" aria-hidden="true" />
  );
}
