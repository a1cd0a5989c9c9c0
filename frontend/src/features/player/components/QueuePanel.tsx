import { useVirtualizer } from "@tanstack/react-virtual";
import { MoreHorizontal, X } from "lucide-react";
import { useRef } from "react";
import { Button } from "../../../components/ui/button";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../../../components/ui/menu";
import { cn } from "../../../lib/cn";
import type { KindFilter, MediaLibraryItem } from "../model/library";
import { counted } from "../model/time";
import { ItemIcon } from "./ItemIcon";

// The play queue as the kind filter shows it, one virtualised row per item.

const ROW_PX = 52;
const OVERSCAN = 8;

export interface QueuePanelProps {
  queue: readonly string[];
  visible: readonly string[];
  byId: ReadonlyMap<string, MediaLibraryItem>;
  kindFilter: KindFilter;
  activeId: string | null;
  autoplay: boolean;
  onAutoplayChange: (on: boolean) => void;
  onPlay: (item: MediaLibraryItem) => void;
  onRemove: (id: string) => void;
  onClear: () => void;
  onReveal: (item: MediaLibraryItem) => void;
  onCopyPath: (item: MediaLibraryItem) => void;
  onBrowseLibrary: () => void;
}

function countText(queue: readonly string[], visible: readonly string[], filter: KindFilter): string {
  if (filter === "all") return counted(queue.length, "item");
  const shown = counted(visible.length, filter);
  return visible.length === queue.length ? shown : `${shown} · ${counted(queue.length, "queued")}`;
}

export function QueuePanel({ queue, visible, byId, kindFilter, activeId, autoplay, onAutoplayChange, onPlay, onRemove, onClear, onReveal, onCopyPath, onBrowseLibrary }: QueuePanelProps) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({ count: visible.length, getScrollElement: () => scrollRef.current, estimateSize: () => ROW_PX, overscan: OVERSCAN });
  const clearLabel = kindFilter === "all" ? "Clear" : `Clear ${kindFilter}`;

  return (
    <section className="flex min-h-0 flex-col gap-2 rounded-lg border bg-card p-3" aria-label="Play queue" data-slot="player-queue">
      <div className="flex items-center gap-2">
        <h2 className="font-semibold">Play queue</h2>
        <span className="text-xs text-muted-foreground" data-slot="queue-count">
          {countText(queue, visible, kindFilter)}
        </span>
        <label className="ml-auto flex items-center gap-1 text-xs">
          <input type="checkbox" checked={autoplay} onChange={(event) => onAutoplayChange(event.currentTarget.checked)} />
          Autoplay
        </label>
        <Button size="sm" variant="ghost" disabled={visible.length === 0} onClick={onClear}>
          {clearLabel}
        </Button>
      </div>
      {visible.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground">
          <p>{kindFilter !== "all" && queue.length > 0 ? `No ${kindFilter} in the queue` : "Queue is empty"}</p>
          <Button size="sm" variant="outline" onClick={onBrowseLibrary}>
            Browse library
          </Button>
        </div>
      ) : (
        <div ref={scrollRef} className="max-h-96 min-h-0 overflow-auto" role="list" aria-label="Queued items">
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((row) => {
              const item = byId.get(visible[row.index]!)!;
              const active = item.id === activeId;
              return (
                <div
                  key={item.id}
                  role="listitem"
                  data-active={active || undefined}
                  className={cn("absolute inset-x-0 flex items-center gap-2 rounded px-2 text-sm", active ? "bg-primary/10 font-medium" : "hover:bg-accent")}
                  style={{ top: row.start, height: ROW_PX }}
                >
                  <span className="w-6 text-right text-xs tabular-nums text-muted-foreground">{row.index + 1}</span>
                  <ItemIcon kind={item.kind} />
                  <button type="button" className="min-w-0 flex-1 truncate text-left" onClick={() => onPlay(item)} title={item.path}>
                    {item.name}
                  </button>
                  <Menu>
                    <MenuTrigger render={<Button size="icon" variant="ghost" aria-label={`More for ${item.name}`} />}>
                      <MoreHorizontal />
                    </MenuTrigger>
                    <MenuPopup align="end">
                      <MenuItem onClick={() => onPlay(item)}>Play now</MenuItem>
                      <MenuItem onClick={() => onReveal(item)}>Show in folder</MenuItem>
                      <MenuItem onClick={() => onCopyPath(item)}>Copy path</MenuItem>
                      <MenuItem onClick={() => onRemove(item.id)}>Remove from queue</MenuItem>
                    </MenuPopup>
                  </Menu>
                  <Button size="icon" variant="ghost" aria-label={`Remove ${item.name} from queue`} onClick={() => onRemove(item.id)}>
                    <X />
                  </Button>
                </div>
              );
            })}
          </div>
        </div>
      )}
    </section>
  );
}
