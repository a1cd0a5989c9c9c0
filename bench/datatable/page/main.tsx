// The DataTable benchmark page. The runner (run.mjs) calls `window.runTableBench`
// over WebDriver for each table in turn; every table is mounted into the same
// 600 px high box the suite's screens give their tables.
import type { ColumnDef } from "@tanstack/react-table";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { DataTable } from "../../../frontend/src/components/DataTable";
import "./bench.css";

interface FileRow {
  id: string;
  name: string;
  format: string;
  size: number;
  modified: string;
}

const FORMATS = ["flac", "mp3", "ogg", "wav", "m4a"];

function makeRows(count: number): FileRow[] {
  return Array.from({ length: count }, (_, i) => ({
    id: String(i),
    name: `Track ${String(i).padStart(6, "0")} - Artist ${i % 977}.${FORMATS[i % FORMATS.length]}`,
    format: FORMATS[i % FORMATS.length]!.toUpperCase(),
    size: ((i * 7919) % 90_000_000) + 1_000_000,
    modified: new Date(1_700_000_000_000 + i * 60_000).toISOString().slice(0, 16).replace("T", " "),
  }));
}

const columns: ColumnDef<FileRow, unknown>[] = [
  { accessorKey: "name", header: "Name", size: 360 },
  { accessorKey: "format", header: "Format", size: 90 },
  { accessorKey: "size", header: "Size", size: 120 },
  { accessorKey: "modified", header: "Modified", size: 160 },
];

// The baseline: the same rows as a plain table, every row in the document.
function PlainTable({ rows }: { rows: FileRow[] }) {
  return (
    <div data-slot="table-container" className="relative min-h-0 flex-1 overflow-auto rounded-lg border">
      <table className="w-full table-fixed border-collapse text-sm">
        <thead className="sticky top-0 z-10 bg-card">
          <tr>
            {columns.map((column) => (
              <th key={String(column.header)} style={{ width: column.size }} className="h-9 px-2 text-left font-medium text-muted-foreground">
                {String(column.header)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.id} style={{ height: 32 }} className="border-b even:bg-muted/40">
              <td className="truncate px-2">{row.name}</td>
              <td className="truncate px-2">{row.format}</td>
              <td className="truncate px-2">{row.size}</td>
              <td className="truncate px-2">{row.modified}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

export interface TableBenchResult {
  rows: number;
  renderedRows: number;
  /** The first data row in the document after the last step (the DataTable's window start). */
  firstShownRow: number;
  firstRenderMs: number;
  firstFrameMs: number;
  frameIntervalMeanMs: number;
  frameIntervalP95Ms: number;
  frameIntervalMaxMs: number;
}

let root: Root | null = null;

// Mounts one table and measures:
// - the first render: React's render and commit plus style and layout of the
//   result (forced synchronously), then the time until the next frame;
// - scrolling: `steps` frames, each moving the view down by three rows, as a
//   wheel would. The interval between frames is the per-frame cost: it holds
//   all of a frame's work (the scroll event, the table's new rows, style,
//   layout and paint) and grows past the display's rate once that work no
//   longer fits. The page's clock is coarse (whole milliseconds), so means
//   over many frames are the figures to compare.
async function runTableBench(kind: "datatable" | "plain", count: number, steps: number): Promise<TableBenchResult> {
  const box = document.getElementById("bench")!;
  root?.unmount();
  box.replaceChildren();
  const rows = makeRows(count);
  await nextFrame();

  root = createRoot(box);
  const start = performance.now();
  flushSync(() => root!.render(kind === "datatable" ? <DataTable className="flex-1" columns={columns} data={rows} getRowId={(row) => row.id} /> : <PlainTable rows={rows} />));
  box.getBoundingClientRect();
  const firstRenderMs = performance.now() - start;
  await nextFrame();
  const firstFrameMs = performance.now() - start;

  const container = box.querySelector<HTMLElement>("[data-slot=table-container]")!;
  const intervals: number[] = [];
  let last = await nextFrame();
  for (let step = 1; step <= steps; step++) {
    container.scrollTop = step * 96;
    const now = await nextFrame();
    intervals.push(now - last);
    last = now;
  }
  return {
    rows: count,
    renderedRows: box.querySelectorAll("tbody tr:not([data-spacer])").length,
    firstShownRow: Number(box.querySelector("tbody tr[data-row-index]")?.getAttribute("data-row-index") ?? 0),
    firstRenderMs,
    firstFrameMs,
    frameIntervalMeanMs: intervals.reduce((sum, ms) => sum + ms, 0) / intervals.length,
    frameIntervalP95Ms: quantile(intervals, 0.95),
    frameIntervalMaxMs: Math.max(...intervals),
  };
}

declare global {
  interface Window {
    runTableBench: typeof runTableBench;
  }
}
window.runTableBench = runTableBench;
