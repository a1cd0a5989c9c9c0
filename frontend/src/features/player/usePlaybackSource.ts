import { useEffect, useState } from "react";
import { stat } from "../../platform/fs";
import type { MediaLibraryItem } from "./model/library";
import { preparePlayback, type PlaybackSource } from "./model/source";

// Prepares the active item's source and frees the previous one's memory
// when another item becomes active.

export function usePlaybackSource(item: MediaLibraryItem | null): { source: PlaybackSource | null; preparing: boolean } {
  const [state, setState] = useState<{ itemId: string | null; source: PlaybackSource | null }>({ itemId: null, source: null });

  useEffect(() => {
    if (!item) return;
    const controller = new AbortController();
    let prepared: PlaybackSource | null = null;
    preparePlayback(item, controller.signal, async (path) => (await stat(path)).size).then(
      (source) => {
        prepared = source;
        if (controller.signal.aborted) source.release();
        else setState({ itemId: item.id, source });
      },
      () => {
        // Only a cancelled preparation rejects; the next item's takes over.
      },
    );
    return () => {
      controller.abort();
      prepared?.release();
    };
  }, [item]);

  const current = item !== null && state.itemId === item.id ? state.source : null;
  return { source: current, preparing: item !== null && item.kind !== "image" && current === null };
}
