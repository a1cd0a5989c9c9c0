import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { PathLinkText } from "../../../../components/PathText";
import { useAudioSidecar } from "../../../sidecar";
import { isDirtyCell } from "../../metadata/editorModel";
import type { MetadataController } from "../../metadata/MetadataController";
import { RowPlayButton, SourcePlaybackDock, useRowPlaybackSupport, useSourcePlayback } from "../RowPlayback";

const ROW_HEIGHT = 32;
const SELECT_WIDTH = 40;
const FILE_LIMITS = { initial: 320, min: 160, max: 720 };
const TAG_LIMITS = { initial: 160, min: 96, max: 720 };

let measureCanvas: HTMLCanvasElement | undefined;

/** The width of a text in a font, as the table draws it. */
function textWidth(text: string, font: string): number {
  measureCanvas ??= document.createElement("canvas");
  const context = measureCanvas.getContext("2d");
  if (!context) return text.length * 8;
  context.font = font;
  return context.measureText(text).width;
}

function clamp(value: number, limits: { min: number; max: number }): number {
  return Math.min(limits.max, Math.max(limits.min, Math.round(value)));
}

/** The tag table: only windows of the rows on screen are read from the module. */
export function TagTable({ controller: c }: { controller: MetadataController }) {
  const { client } = useAudioSidecar();
  const playback = useSourcePlayback();
  const support = useRowPlaybackSupport(client);
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(480);
  const [widths, setWidths] = useState<Record<string, number>>({});
  const columns = c.columns;
  const rowCount = c.filterQuery ? c.visibleTotal : c.total;
  const first = Math.floor(scrollTop / ROW_HEIGHT);
  const last = Math.min(rowCount - 1, first + Math.ceil(viewHeight / ROW_HEIGHT));

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    setViewHeight(element.clientHeight || 480);
  }, []);
  useEffect(() => {
    if (rowCount > 0) void c.ensureWindow(first, Math.max(first, last));
  }, [c, first, last, rowCount, c.sessionId]);
  useEffect(() => {
    if (c.rows.size === 0) {
      scroller.current?.scrollTo?.({ top: 0 });
    }
  }, [c.sort, c.rows.size]);

  const width = (column: string) => widths[column] ?? (column === "__file__" ? FILE_LIMITS.initial : TAG_LIMITS.initial);
  const limitsOf = (column: string) => (column === "__file__" ? FILE_LIMITS : TAG_LIMITS);

  const startResize = (column: string, event: ReactPointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = width(column);
    const move = (moveEvent: PointerEvent) => setWidths((all) => ({ ...all, [column]: clamp(startWidth + moveEvent.clientX - startX, limitsOf(column)) }));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const fit = (column: string) => {
    const texts: number[] = [];
    for (let index = Math.max(0, first - 20); index <= last + 20; index += 1) {
      const row = c.getRowView(index);
      if (!row) continue;
      if (column === "__file__") texts.push(textWidth(row.path, "12px monospace") + 40);
      else texts.push(textWidth(c.overlay[row.path]?.[column] ?? row.row.tags[column] ?? "", "14px Inter") + 28);
    }
    texts.push(textWidth(column === "__file__" ? "File" : column, "12px Inter") + 24);
    setWidths((all) => ({ ...all, [column]: clamp(Math.max(...texts), limitsOf(column)) }));
  };

  const sortMark = (column: string) => (c.sort?.field === column ? (c.sort.direction === "asc" ? " ↑" : " ↓") : "");
  const totalWidth = SELECT_WIDTH + width("__file__") + columns.reduce((sum, column) => sum + width(column), 0);
  const everything = c.selection.mode === "all" && c.selection.exceptions.length === 0;
  const visible: number[] = [];
  for (let index = first; index <= last; index += 1) visible.push(index);

  const header = (column: string, label: string) => (
    <div key={column} role="columnheader" className="relative flex shrink-0 items-center border-r px-2 text-xs font-medium" style={{ width: width(column) }}>
      <button type="button" className="flex-1 truncate text-left" onClick={() => void c.sortBy(column === "__file__" ? "path" : column)}>
        {label}
        {sortMark(column === "__file__" ? "path" : column)}
      </button>
      <span
        role="separator"
        aria-orientation="vertical"
        title="Drag to resize. Double-click to fit."
        className="absolute top-0 right-0 h-full w-1.5 cursor-col-resize touch-none hover:bg-primary/40"
        onPointerDown={(event) => startResize(column, event)}
        onDoubleClick={() => fit(column)}
      />
    </div>
  );

  return (
    <div className="flex flex-col gap-2">
      <div
        ref={scroller}
        role="table"
        aria-rowcount={rowCount}
        className="overflow-auto rounded-md border"
        style={{ height: "min(60vh, 640px)" }}
        onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
        data-slot="metadata-table"
      >
        <div style={{ width: totalWidth }}>
          <div role="row" className="sticky top-0 z-10 flex h-8 border-b bg-muted">
            <div className="flex shrink-0 items-center justify-center border-r" style={{ width: SELECT_WIDTH }}>
              <input type="checkbox" aria-label="Select all files" checked={everything} onChange={() => c.toggleAllSelected()} />
            </div>
            {header("__file__", "File")}
            {columns.map((column) => header(column, column))}
          </div>
          {rowCount === 0 && c.filterQuery ? <p className="p-4 text-sm text-muted-foreground">No files match this search.</p> : null}
          <div style={{ height: rowCount * ROW_HEIGHT, position: "relative" }}>
            {visible.map((index) => {
              const view = c.getRowView(index);
              const top = index * ROW_HEIGHT;
              if (!view) {
                return (
                  <div key={`loading-${index}`} role="row" className="absolute flex items-center px-12 text-xs text-muted-foreground" style={{ top, height: ROW_HEIGHT }}>
                    Loading…
                  </div>
                );
              }
              const ready = view.status === "ready";
              const edits = c.overlay[view.path] ?? {};
              return (
                <div key={view.path} role="row" className="absolute flex border-b" style={{ top, height: ROW_HEIGHT }} data-slot="metadata-row">
                  <div className="flex shrink-0 items-center justify-center border-r" style={{ width: SELECT_WIDTH }}>
                    <input type="checkbox" aria-label={`Select ${view.path}`} checked={c.isSelected(view.path)} onChange={() => c.toggleRowSelected(view.path)} />
                  </div>
                  <div className="flex shrink-0 items-center gap-1 overflow-hidden border-r px-2 font-mono text-xs" style={{ width: width("__file__") }}>
                    {view.row.warnings.length > 0 ? (
                      <span title={view.row.warnings.join("\n")} aria-label={view.row.warnings.join("; ")}>
                        <TriangleAlert className="size-3.5 text-warning" />
                      </span>
                    ) : null}
                    {ready ? <RowPlayButton path={view.path} playing={playback.playingPath === view.path} onToggle={() => playback.toggle(view.path)} /> : null}
                    <span className="min-w-0 truncate">
                      <PathLinkText path={view.path} />
                    </span>
                    {view.status === "error" ? <span className="shrink-0 text-destructive">Tags unreadable</span> : null}
                    {view.status === "pending" ? <span className="shrink-0 text-muted-foreground">Loading tags…</span> : null}
                  </div>
                  {columns.map((column) => {
                    const original = view.row.tags[column];
                    const dirty = isDirtyCell(c.overlay, view.path, column, original);
                    return (
                      <div key={column} className="shrink-0 border-r" style={{ width: width(column) }}>
                        <input
                          className="h-full w-full bg-transparent px-2 text-sm outline-none focus:ring-1 focus:ring-primary disabled:opacity-50"
                          style={dirty ? { background: "color-mix(in srgb, var(--warning) 18%, transparent)" } : undefined}
                          aria-label={`${column} of ${view.path}`}
                          title={dirty ? `was: ${original ?? ""}` : undefined}
                          disabled={!ready}
                          value={edits[column] ?? original ?? ""}
                          onChange={(event) => c.setCellValue(view.path, column, event.target.value)}
                          data-dirty={dirty ? "true" : undefined}
                        />
                      </div>
                    );
                  })}
                </div>
              );
            })}
          </div>
        </div>
      </div>
      {playback.playingPath ? <SourcePlaybackDock path={playback.playingPath} support={support} onStop={playback.stop} /> : null}
    </div>
  );
}
