import { useVirtualizer } from "@tanstack/react-virtual";
import { Play } from "lucide-react";
import { useRef } from "react";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import type { KindFilter, MediaLibraryItem } from "../model/library";
import { counted } from "../model/time";
import { ItemIcon } from "./ItemIcon";
import { KindPills } from "./KindPills";

// Picking library items into the queue from the player view.

const ROW_PX = 48;
const OVERSCAN = 8;

export interface QueueFromLibraryProps {
  matches: readonly MediaLibraryItem[];
  missingFromQueue: number;
  search: string;
  onSearchChange: (text: string) => void;
  kindFilter: KindFilter;
  onKindFilterChange: (filter: KindFilter) => void;
  pickerOpen: boolean;
  onPickerOpenChange: (open: boolean) => void;
  selection: ReadonlySet<string>;
  onSelectionChange: (next: Set<string>) => void;
  onRandom: () => void;
  onAddAll: () => void;
  onAddSelected: () => void;
  onAddFolder: () => void;
  addDisabled: boolean;
  onPlay: (item: MediaLibraryItem) => void;
}

export function QueueFromLibrary(props: QueueFromLibraryProps) {
  const { matches, missingFromQueue, search, onSearchChange, kindFilter, onKindFilterChange, pickerOpen, onPickerOpenChange, selection, onSelectionChange } = props;
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({ count: pickerOpen ? matches.length : 0, getScrollElement: () => scrollRef.current, estimateSize: () => ROW_PX, overscan: OVERSCAN });
  const toggle = (id: string) => {
    const next = new Set(selection);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    onSelectionChange(next);
  };

  return (
    <section className="flex flex-col gap-2 rounded-lg border bg-card p-3" aria-label="Queue from library" data-slot="queue-from-library">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="font-semibold">Queue from library</h2>
        <span className="text-xs text-muted-foreground" data-slot="match-count">
          {counted(matches.length, "match")}
        </span>
        <Input className="ml-auto w-56" placeholder="Search library" aria-label="Search library" value={search} onChange={(event) => onSearchChange(event.currentTarget.value)} />
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <KindPills value={kindFilter} onChange={onKindFilterChange} label="Kind" />
        <Button size="sm" variant="outline" onClick={props.onRandom}>
          Random
        </Button>
        <Button size="sm" variant="outline" disabled={missingFromQueue === 0} onClick={props.onAddAll}>
          Add all ({missingFromQueue})
        </Button>
        <Button size="sm" variant="outline" disabled={props.addDisabled} onClick={props.onAddFolder}>
          Add folder
        </Button>
        <Button size="sm" variant="ghost" onClick={() => onPickerOpenChange(!pickerOpen)}>
          {pickerOpen ? "Hide library" : "Select from library"}
        </Button>
        {pickerOpen ? (
          <Button size="sm" disabled={selection.size === 0} onClick={props.onAddSelected}>
            Add selected ({selection.size})
          </Button>
        ) : null}
      </div>
      {pickerOpen ? (
        matches.length === 0 ? (
          <p className="py-4 text-center text-sm text-muted-foreground">No library items match these filters.</p>
        ) : (
          <div ref={scrollRef} className="max-h-72 overflow-auto" data-slot="library-picker">
            <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
              {virtualizer.getVirtualItems().map((row) => {
                const item = matches[row.index]!;
                return (
                  <div key={item.id} className="absolute inset-x-0 flex items-center gap-2 px-2 text-sm" style={{ top: row.start, height: ROW_PX }}>
                    <input type="checkbox" aria-label={`Select ${item.name}`} checked={selection.has(item.id)} onChange={() => toggle(item.id)} />
                    <ItemIcon kind={item.kind} />
                    <span className="min-w-0 flex-1 truncate" title={item.path}>
                      {item.name}
                    </span>
                    <Button size="icon" variant="ghost" aria-label={`Play ${item.name}`} onClick={() => props.onPlay(item)}>
                      <Play />
                    </Button>
                  </div>
                );
              })}
            </div>
          </div>
        )
      ) : null}
    </section>
  );
}
