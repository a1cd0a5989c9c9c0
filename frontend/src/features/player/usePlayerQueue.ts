import { useCallback, useEffect, useMemo, useState } from "react";
import type { KindFilter, MediaLibraryItem } from "./model/library";
import { actionAtEnd, appendMissing, clearQueue, stepInQueue, visibleQueue, type EndAction, type RepeatMode } from "./model/queue";

// The queue, the active item and the playback modes. They live only while
// the screen is mounted, which the shell keeps for the rest of the run.

export function usePlayerQueue(byId: ReadonlyMap<string, MediaLibraryItem>) {
  const [queue, setQueue] = useState<string[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [autoplay, setAutoplay] = useState(true);
  const [shuffle, setShuffle] = useState(false);
  const [repeat, setRepeat] = useState<RepeatMode>("off");
  const [kindFilter, setKindFilter] = useState<KindFilter>("all");
  // Bumped when the same item has to start again from its beginning.
  const [restartToken, setRestartToken] = useState(0);

  // Items removed from the library leave the queue and the deck too.
  useEffect(() => {
    setQueue((current) => (current.every((id) => byId.has(id)) ? current : current.filter((id) => byId.has(id))));
    setActiveId((current) => (current !== null && !byId.has(current) ? null : current));
  }, [byId]);

  const visible = useMemo(() => visibleQueue(queue, byId, kindFilter), [queue, byId, kindFilter]);

  // A kind filter that hides the active item moves the deck to the first visible one.
  useEffect(() => {
    if (kindFilter === "all") return;
    setActiveId((current) => (current !== null && visible.includes(current) ? current : (visible[0] ?? null)));
  }, [kindFilter, visible]);

  const activate = useCallback(
    (id: string | null) => {
      if (id !== null && id === activeId) setRestartToken((token) => token + 1);
      setActiveId(id);
    },
    [activeId],
  );

  const step = useCallback((direction: 1 | -1) => activate(stepInQueue(visible, activeId, direction, shuffle)), [activate, visible, activeId, shuffle]);

  const endAction = useCallback(
    (hasLoopRange: boolean): EndAction => actionAtEnd({ repeat, autoplay, hasLoopRange, shuffle, visible, activeId }),
    [repeat, autoplay, shuffle, visible, activeId],
  );

  /** Plays an item: the filter stays when it shows the item, the item joins the queue. */
  const play = useCallback(
    (item: MediaLibraryItem) => {
      setKindFilter((filter) => (filter === "all" || filter === item.kind ? filter : "all"));
      setQueue((current) => appendMissing(current, [item.id]));
      activate(item.id);
    },
    [activate],
  );

  const enqueue = useCallback((ids: readonly string[]) => setQueue((current) => appendMissing(current, ids)), []);
  const removeFromQueue = useCallback((id: string) => {
    setQueue((current) => current.filter((queued) => queued !== id));
  }, []);
  const clearVisible = useCallback(() => {
    const next = clearQueue(queue, byId, kindFilter);
    setQueue(next);
    if (activeId !== null && !next.includes(activeId)) setActiveId(null);
  }, [queue, byId, kindFilter, activeId]);

  return {
    queue,
    setQueue,
    visible,
    activeId,
    setActiveId: activate,
    autoplay,
    setAutoplay,
    shuffle,
    setShuffle,
    repeat,
    setRepeat,
    kindFilter,
    setKindFilter,
    restartToken,
    step,
    endAction,
    play,
    enqueue,
    removeFromQueue,
    clearVisible,
  };
}

export type PlayerQueue = ReturnType<typeof usePlayerQueue>;
