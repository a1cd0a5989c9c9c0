import { useVirtualizer } from "@tanstack/react-virtual";
import { Play, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { cn } from "../../../lib/cn";
import { formatExtension, type KindFilter, type MediaLibraryItem } from "../model/library";
import { counted } from "../model/time";
import { ItemIcon } from "./ItemIcon";
import { KindPills } from "./KindPills";
import { VideoThumbnail } from "./VideoThumbnail";

// The whole library as a table or a grid of cards.

export type LibraryLayout = "table" | "preview";

const TABLE_ROW_PX = 40;
const VIRTUAL_FROM_ROWS = 50;
const CARD_MIN_PX = 268;
const CARD_GAP_PX = 12;
const GRID_ROW_PX = 220;

export interface LibraryViewProps {
  library: readonly MediaLibraryItem[];
  matches: readonly MediaLibraryItem[];
  layout: LibraryLayout;
  onLayoutChange: (layout: LibraryLayout) => void;
  kindFilter: KindFilter;
  onKindFilterChange: (filter: KindFilter) => void;
  search: string;
  onSearchChange: (text: string) => void;
  onPlay: (item: MediaLibraryItem) => void;
  onRemove: (item: MediaLibraryItem) => void;
  onClear: () => void;
  onAddFiles: () => void;
  onAddFolder: () => void;
  addDisabled: boolean;
}

export function gridColumns(width: number): number {
  return Math.max(1, Math.floor((width + CARD_GAP_PX) / CARD_MIN_PX));
}

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => setWidth(entry?.contentRect.width ?? 0));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

function LibraryTable({ rows, onPlay, onRemove }: { rows: readonly MediaLibraryItem[]; onPlay: (item: MediaLibraryItem) => void; onRemove: (item: MediaLibraryItem) => void }) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtual = rows.length >= VIRTUAL_FROM_ROWS;
  const virtualizer = useVirtualizer({ count: virtual ? rows.length : 0, getScrollElement: () => scrollRef.current, estimateSize: () => TABLE_ROW_PX, overscan: 8 });
  const shown = virtual ? virtualizer.getVirtualItems().map((row) => ({ item: rows[row.index]!, top: row.start })) : rows.map((item) => ({ item, top: null }));
  const grid = "grid grid-cols-[minmax(0,3fr)_5rem_minmax(0,2fr)_4rem_6rem_5rem] items-center gap-2 px-2";

  return (
    <div className="flex min-h-0 flex-col rounded-md border" role="table" aria-label="Library items">
      <div className={cn(grid, "h-9 border-b text-xs font-medium text-muted-foreground")} role="row">
        {["Name", "Type", "Folder", "Ext", "Added", "Actions"].map((name) => (
          <span key={name} role="columnheader">
            {name}
          </span>
        ))}
      </div>
      <div ref={scrollRef} className="max-h-[32rem] overflow-auto" role="rowgroup">
        <div style={virtual ? { height: virtualizer.getTotalSize(), position: "relative" } : undefined}>
          {shown.map(({ item, top }) => (
            <div
              key={item.id}
              role="row"
              className={cn(grid, "text-sm hover:bg-accent", top !== null && "absolute inset-x-0")}
              style={top !== null ? { top, height: TABLE_ROW_PX } : { height: TABLE_ROW_PX }}
            >
              <span role="cell" className="flex min-w-0 items-center gap-2">
                <ItemIcon kind={item.kind} />
                <button type="button" className="truncate text-left" title={item.path} onClick={() => onPlay(item)}>
                  {item.name}
                </button>
              </span>
              <span role="cell">{item.kind}</span>
              <span role="cell" className="truncate">
                {item.folder || "Local file"}
              </span>
              <span role="cell">{formatExtension(item)}</span>
              <span role="cell" className="text-xs">
                {new Date(item.addedAt).toLocaleDateString()}
              </span>
              <span role="cell">
                <Button size="sm" variant="ghost" aria-label={`Remove ${item.name} from library`} onClick={() => onRemove(item)}>
                  Remove
                </Button>
              </span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

function LibraryGrid({ rows, onPlay, onRemove }: { rows: readonly MediaLibraryItem[]; onPlay: (item: MediaLibraryItem) => void; onRemove: (item: MediaLibraryItem) => void }) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const columns = gridColumns(useWidth(scrollRef));
  const rowCount = Math.ceil(rows.length / columns);
  const virtualizer = useVirtualizer({ count: rowCount, getScrollElement: () => scrollRef.current, estimateSize: () => GRID_ROW_PX, overscan: 5 });

  return (
    <div ref={scrollRef} className="max-h-[36rem] overflow-auto" data-slot="library-grid">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div key={row.index} className="absolute inset-x-0 grid gap-3" style={{ top: row.start, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
            {rows.slice(row.index * columns, row.index * columns + columns).map((item) => (
              <article key={item.id} className="flex h-52 flex-col overflow-hidden rounded-lg border bg-card" aria-label={item.name}>
                <div className="relative flex h-32 items-center justify-center bg-muted/40">
                  {item.kind === "image" ? <img src={item.src} alt="" className="h-full w-full object-cover" loading="lazy" /> : item.kind === "video" ? <VideoThumbnail item={item} /> : <ItemIcon kind="audio" className="size-10 text-muted-foreground" />}
                  <Button size="sm" className="absolute bottom-2 left-2" onClick={() => onPlay(item)}>
                    <Play /> Play
                  </Button>
                  <Button size="icon" variant="ghost" className="absolute right-1 top-1" aria-label={`Remove ${item.name} from library`} onClick={() => onRemove(item)}>
                    <X />
                  </Button>
                </div>
                <div className="flex min-w-0 flex-col gap-0.5 p-2 text-sm">
                  <span className="truncate font-medium" title={item.path}>
                    {item.name}
                  </span>
                  <span className="truncate text-xs text-muted-foreground">
                    {item.folder || "Local file"} · {item.kind}
                  </span>
                </div>
              </article>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

function EmptyLibrary({ children }: { children: ReactNode }) {
  return <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed p-10 text-center">{children}</div>;
}

export function LibraryView(props: LibraryViewProps) {
  const { library, matches, layout, onLayoutChange, kindFilter, onKindFilterChange, search, onSearchChange, onPlay, onRemove } = props;
  return (
    <section className="flex min-h-0 flex-col gap-3" aria-label="Library" data-slot="player-library">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="text-lg font-semibold">Library</h2>
        <span className="text-sm text-muted-foreground" data-slot="library-count">
          {library.length === 0 ? "Nothing loaded yet." : `${counted(library.length, "item")} loaded`}
        </span>
        <div className="ml-auto flex gap-1" role="group" aria-label="Layout">
          <Button size="sm" variant={layout === "table" ? "secondary" : "ghost"} aria-pressed={layout === "table"} onClick={() => onLayoutChange("table")}>
            Table
          </Button>
          <Button size="sm" variant={layout === "preview" ? "secondary" : "ghost"} aria-pressed={layout === "preview"} onClick={() => onLayoutChange("preview")}>
            Preview
          </Button>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <KindPills value={kindFilter} onChange={onKindFilterChange} label="Library kind" />
        <Input className="w-64" placeholder="Search your library" aria-label="Search your library" value={search} onChange={(event) => onSearchChange(event.currentTarget.value)} />
        <Button size="sm" variant="destructive-outline" className="ml-auto" disabled={library.length === 0} onClick={props.onClear}>
          Clear library
        </Button>
      </div>
      {layout === "preview" && matches.length === 0 ? (
        library.length === 0 ? (
          <EmptyLibrary>
            <p className="font-semibold">Build your library</p>
            <p className="max-w-md text-sm text-muted-foreground">Add a folder to pull in its audio and video files, or add a few files to get started.</p>
            <div className="flex gap-2">
              <Button size="sm" variant="outline" disabled={props.addDisabled} onClick={props.onAddFiles}>
                Add files
              </Button>
              <Button size="sm" disabled={props.addDisabled} onClick={props.onAddFolder}>
                Add folder
              </Button>
            </div>
          </EmptyLibrary>
        ) : (
          <EmptyLibrary>
            <p className="font-semibold">No matches</p>
            <p className="text-sm text-muted-foreground">Try a different search.</p>
          </EmptyLibrary>
        )
      ) : layout === "preview" ? (
        <LibraryGrid rows={matches} onPlay={onPlay} onRemove={onRemove} />
      ) : matches.length === 0 ? (
        <p className="rounded-md border p-6 text-center text-sm text-muted-foreground">No media matches the current filters.</p>
      ) : (
        <LibraryTable rows={matches} onPlay={onPlay} onRemove={onRemove} />
      )}
    </section>
  );
}
