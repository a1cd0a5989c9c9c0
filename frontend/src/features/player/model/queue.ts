import type { KindFilter, MediaLibraryItem } from "./library";

// The play queue's rules: which items the kind filter shows, where previous
// and next lead, and what happens when an item ends.

export type RepeatMode = "off" | "all" | "one" | "tags";

/** The queue's ids whose items exist and pass the kind filter, in queue order. */
export function visibleQueue(queue: readonly string[], byId: ReadonlyMap<string, MediaLibraryItem>, filter: KindFilter): string[] {
  return queue.filter((id) => {
    const item = byId.get(id);
    return item !== undefined && (filter === "all" || item.kind === filter);
  });
}

/**
 * The item previous (-1) or next (+1) leads to. With shuffle on it is a
 * random other item (the only one when there is one); otherwise the
 * neighbour, wrapping around. Without an active item the first one counts as
 * the current one.
 */
export function stepInQueue(visible: readonly string[], activeId: string | null, direction: 1 | -1, shuffle: boolean, random: () => number = Math.random): string | null {
  if (visible.length === 0) return null;
  if (shuffle) {
    const others = visible.filter((id) => id !== activeId);
    if (others.length === 0) return visible[0]!;
    return others[Math.min(others.length - 1, Math.floor(random() * others.length))]!;
  }
  const found = activeId === null ? -1 : visible.indexOf(activeId);
  const current = found < 0 ? 0 : found;
  return visible[(current + direction + visible.length) % visible.length]!;
}

export type EndAction = { kind: "restart" } | { kind: "loop-start" } | { kind: "advance"; id: string | null } | { kind: "stop" };

export interface EndContext {
  repeat: RepeatMode;
  autoplay: boolean;
  hasLoopRange: boolean;
  shuffle: boolean;
  visible: readonly string[];
  activeId: string | null;
  random?: () => number;
}

/** What follows the end of the active item. */
export function actionAtEnd({ repeat, autoplay, hasLoopRange, shuffle, visible, activeId, random }: EndContext): EndAction {
  if (repeat === "tags" && hasLoopRange) return { kind: "loop-start" };
  // Loop tags without a range behave as repeat one.
  if (repeat === "one" || repeat === "tags") return { kind: "restart" };
  if (autoplay || repeat === "all") return { kind: "advance", id: stepInQueue(visible, activeId, 1, shuffle, random) };
  return { kind: "stop" };
}

/** off -> all -> one -> tags (only with a loop range) -> off. */
export function nextRepeatMode(mode: RepeatMode, hasLoopRange: boolean): RepeatMode {
  switch (mode) {
    case "off":
      return "all";
    case "all":
      return "one";
    case "one":
      return hasLoopRange ? "tags" : "off";
    case "tags":
      return "off";
  }
}

/** The mode the button shows: loop tags without a range read as repeat one. */
export function shownRepeatMode(mode: RepeatMode, hasLoopRange: boolean): RepeatMode {
  return mode === "tags" && !hasLoopRange ? "one" : mode;
}

export const REPEAT_TEXTS: Record<RepeatMode, { name: string; label: string }> = {
  off: { name: "Repeat off", label: "Repeat off: play the queue once" },
  all: { name: "Repeat all", label: "Repeat all: repeat the whole queue" },
  one: { name: "Repeat one", label: "Repeat one: replay the current item" },
  tags: { name: "Loop tags", label: "Loop tags: repeat the tagged range" },
};

/** The ids to append: those not queued yet, each once. */
export function appendMissing(queue: readonly string[], ids: readonly string[]): string[] {
  const queued = new Set(queue);
  const next = [...queue];
  for (const id of ids) {
    if (queued.has(id)) continue;
    queued.add(id);
    next.push(id);
  }
  return next;
}

/** The queue after "Clear": everything for "all", otherwise only the filtered kind's items. */
export function clearQueue(queue: readonly string[], byId: ReadonlyMap<string, MediaLibraryItem>, filter: KindFilter): string[] {
  if (filter === "all") return [];
  return queue.filter((id) => byId.get(id)?.kind !== filter);
}
