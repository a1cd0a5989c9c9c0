import {
  flexRender,
  getCoreRowModel,
  getFilteredRowModel,
  getSortedRowModel,
  useReactTable,
  type ColumnDef,
  type OnChangeFn,
  type Row,
  type RowSelectionState,
  type SortingState,
} from "@tanstack/react-table";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { formatCount } from "../lib/text";
import { rowWindow, ROW_HEIGHT, TABLE_MAX_HEIGHT } from "./dataTableWindow";
import { Input } from "./ui/controls";

export interface DataTableProps<T> {
  columns: ColumnDef<T, unknown>[];
  data: T[];
  emptyMessage?: ReactNode;
  disableVirtualization?: boolean;
  enableGlobalFilter?: boolean;
  globalFilterPlaceholder?: string;
  enableColumnResizing?: boolean;
  enableRowSelection?: boolean | ((row: Row<T>) => boolean);
  rowSelection?: RowSelectionState;
  onRowSelectionChange?: OnChangeFn<RowSelectionState>;
  getRowId?: (row: T, index: number) => string;
  onRowClick?: (row: T) => void;
  activeRowId?: string;
  toolbar?: ReactNode;
  virtualizationThreshold?: number;
  tableMetaSuffix?: string;
  showTableMeta?: boolean;
  onScrollNearEnd?: () => void;
  scrollNearEndThresholdPx?: number;
  className?: string;
}

/**
 * A column whose `meta` carries `pinEnd` stays at the right edge of the
 * table's box while the other columns scroll sideways under it: row actions
 * stay in reach however wide the names beside them are.
 */
export interface DataTableColumnMeta {
  pinEnd?: boolean;
}

function pinnedEnd(columnDef: { meta?: unknown }): boolean {
  return (columnDef.meta as DataTableColumnMeta | undefined)?.pinEnd === true;
}

const PINNED_END = "sticky right-0 z-[1] bg-card shadow-[-1px_0_0_var(--border)]";

const FILTER_DELAY_MS = 200;
const SCROLLING_MARK_MS = 140;
const SELECT_COLUMN_ID = "__select__";

function SelectionBox({ checked, indeterminate, label, onChange, disabled }: { checked: boolean; indeterminate?: boolean; label: string; onChange: (value: boolean) => void; disabled?: boolean }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = Boolean(indeterminate);
  }, [indeterminate]);
  return (
    <input
      ref={ref}
      type="checkbox"
      aria-label={label}
      checked={checked}
      disabled={disabled}
      onClick={(event) => event.stopPropagation()}
      onChange={(event) => onChange(event.target.checked)}
      className="size-4 accent-(--primary)"
    />
  );
}

export function DataTable<T>({
  columns,
  data,
  emptyMessage = "No results.",
  disableVirtualization = false,
  enableGlobalFilter = false,
  globalFilterPlaceholder = "Search…",
  enableColumnResizing = true,
  enableRowSelection = false,
  rowSelection: outerSelection,
  onRowSelectionChange,
  getRowId,
  onRowClick,
  activeRowId,
  toolbar,
  virtualizationThreshold = 200,
  tableMetaSuffix,
  showTableMeta = false,
  onScrollNearEnd,
  scrollNearEndThresholdPx = 320,
  className,
}: DataTableProps<T>) {
  const [sorting, setSorting] = useState<SortingState>([]);
  const [filterText, setFilterText] = useState("");
  const [appliedFilter, setAppliedFilter] = useState("");
  const [innerSelection, setInnerSelection] = useState<RowSelectionState>({});
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState(0);
  const [scrolling, setScrolling] = useState(false);
  const scrollRef = useRef<HTMLDivElement>(null);
  const scrollingTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const windowedForLife = useRef(false);
  const previousLength = useRef(data.length);

  const selection = outerSelection ?? innerSelection;
  const setSelection: OnChangeFn<RowSelectionState> = onRowSelectionChange ?? setInnerSelection;

  useEffect(() => {
    const timer = setTimeout(() => setAppliedFilter(filterText), FILTER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [filterText]);

  const allColumns = useMemo<ColumnDef<T, unknown>[]>(() => {
    if (!enableRowSelection) return columns;
    const selectColumn: ColumnDef<T, unknown> = {
      id: SELECT_COLUMN_ID,
      size: 36,
      minSize: 36,
      maxSize: 36,
      enableSorting: false,
      enableResizing: false,
      header: ({ table }) => (
        <SelectionBox
          label="Select all rows"
          checked={table.getIsAllRowsSelected()}
          indeterminate={table.getIsSomeRowsSelected()}
          onChange={(value) => table.toggleAllRowsSelected(value)}
        />
      ),
      cell: ({ row }) => (
        <SelectionBox label="Select row" checked={row.getIsSelected()} disabled={!row.getCanSelect()} onChange={(value) => row.toggleSelected(value)} />
      ),
    };
    return [selectColumn, ...columns];
  }, [columns, enableRowSelection]);

  const table = useReactTable({
    data,
    columns: allColumns,
    state: { sorting, globalFilter: appliedFilter, rowSelection: selection },
    defaultColumn: { size: 160, minSize: 64, maxSize: 960 },
    onSortingChange: setSorting,
    onRowSelectionChange: setSelection,
    enableRowSelection,
    enableColumnResizing,
    columnResizeMode: "onChange",
    sortDescFirst: false,
    getRowId,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
    getFilteredRowModel: getFilteredRowModel(),
  });

  const rows = table.getRowModel().rows;
  if (!disableVirtualization && rows.length > virtualizationThreshold) windowedForLife.current = true;
  const windowed = !disableVirtualization && windowedForLife.current;

  const scrollToTop = () => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
    setScrollTop(0);
  };

  // Changing the order or the filter, or losing rows, would otherwise leave
  // the view scrolled into rows that moved or no longer exist.
  useLayoutEffect(scrollToTop, [sorting, appliedFilter]);
  useLayoutEffect(() => {
    if (data.length < previousLength.current) scrollToTop();
    previousLength.current = data.length;
  }, [data.length]);

  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const measure = () => setViewportHeight(element.clientHeight);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // When every row fits, no scroll will ever come, so ask for more right away.
  useEffect(() => {
    const element = scrollRef.current;
    if (!onScrollNearEnd || !element) return;
    if (rows.length * ROW_HEIGHT <= viewportHeight + scrollNearEndThresholdPx) onScrollNearEnd();
  }, [data, viewportHeight, rows.length, onScrollNearEnd, scrollNearEndThresholdPx]);

  useEffect(() => () => clearTimeout(scrollingTimer.current), []);

  const onScroll = () => {
    const element = scrollRef.current;
    if (!element) return;
    setScrollTop(element.scrollTop);
    setScrolling(true);
    clearTimeout(scrollingTimer.current);
    scrollingTimer.current = setTimeout(() => setScrolling(false), SCROLLING_MARK_MS);
    if (onScrollNearEnd && element.scrollHeight - element.scrollTop - element.clientHeight <= scrollNearEndThresholdPx) onScrollNearEnd();
  };

  const range = windowed ? rowWindow(scrollTop, viewportHeight, rows.length) : { start: 0, end: rows.length, topSpacer: 0, bottomSpacer: 0 };
  const visibleRows = rows.slice(range.start, range.end);
  const columnCount = table.getVisibleLeafColumns().length;
  const showMeta = windowed && (showTableMeta || tableMetaSuffix !== undefined);

  return (
    <div className={cn("flex min-h-0 flex-col gap-2", className)} data-slot="data-table">
      {(enableGlobalFilter || toolbar) && (
        <div className="flex items-center gap-2">
          {enableGlobalFilter && (
            <Input
              type="search"
              aria-label={globalFilterPlaceholder}
              placeholder={globalFilterPlaceholder}
              value={filterText}
              onChange={(event) => setFilterText(event.target.value)}
              className="max-w-xs"
            />
          )}
          {toolbar}
        </div>
      )}
      <div
        ref={scrollRef}
        onScroll={onScroll}
        data-slot="table-container"
        data-windowed={windowed || undefined}
        data-scrolling={scrolling || undefined}
        className="relative min-h-0 flex-1 overflow-auto rounded-lg border"
        style={{ maxHeight: TABLE_MAX_HEIGHT }}
      >
        <table data-slot="table" className="w-full table-fixed border-collapse text-sm" style={{ minWidth: table.getTotalSize() }}>
          <thead data-slot="table-header" className="sticky top-0 z-10 bg-card">
            {table.getHeaderGroups().map((group) => (
              <tr key={group.id} data-slot="table-row">
                {group.headers.map((header) => {
                  const sorted = header.column.getIsSorted();
                  const canSort = header.column.getCanSort();
                  return (
                    <th
                      key={header.id}
                      data-slot="table-head"
                      style={{ width: header.getSize() }}
                      aria-sort={sorted === "asc" ? "ascending" : sorted === "desc" ? "descending" : undefined}
                      data-pinned={pinnedEnd(header.column.columnDef) ? "end" : undefined}
                      className={cn("relative h-9 px-2 text-left font-medium text-muted-foreground select-none", pinnedEnd(header.column.columnDef) && PINNED_END)}
                    >
                      {header.isPlaceholder ? null : canSort ? (
                        <button type="button" className="cursor-pointer text-left" onClick={header.column.getToggleSortingHandler()}>
                          {flexRender(header.column.columnDef.header, header.getContext())}
                          {sorted === "asc" ? " ↑" : sorted === "desc" ? " ↓" : ""}
                        </button>
                      ) : (
                        flexRender(header.column.columnDef.header, header.getContext())
                      )}
                      {header.column.getCanResize() && (
                        <div
                          role="separator"
                          aria-orientation="vertical"
                          aria-label="Resize column"
                          onMouseDown={header.getResizeHandler()}
                          onTouchStart={header.getResizeHandler()}
                          onDoubleClick={() => header.column.resetSize()}
                          className="absolute top-0 right-0 h-full w-1.5 cursor-col-resize hover:bg-primary/40"
                        />
                      )}
                    </th>
                  );
                })}
              </tr>
            ))}
          </thead>
          <tbody data-slot="table-body">
            {rows.length === 0 ? (
              <tr data-slot="table-row">
                <td data-slot="table-cell" colSpan={columnCount} className="px-2 py-6 text-center text-muted-foreground">
                  {emptyMessage}
                </td>
              </tr>
            ) : (
              <>
                {range.topSpacer > 0 && (
                  <tr aria-hidden="true" data-spacer="top" style={{ height: range.topSpacer }}>
                    <td colSpan={columnCount} />
                  </tr>
                )}
                {visibleRows.map((row) => {
                  const selected = row.id === activeRowId || row.getIsSelected();
                  return (
                    <tr
                      key={row.id}
                      data-slot="table-row"
                      data-row-index={row.index}
                      data-selected={selected || undefined}
                      aria-selected={enableRowSelection || activeRowId !== undefined ? selected : undefined}
                      onClick={onRowClick ? () => onRowClick(row.original) : undefined}
                      style={{ height: ROW_HEIGHT }}
                      className={cn(
                        "border-b even:bg-muted/40",
                        selected && "bg-primary/10 even:bg-primary/10",
                        onRowClick && "cursor-pointer hover:bg-accent",
                      )}
                    >
                      {row.getVisibleCells().map((cell) => (
                        <td
                          key={cell.id}
                          data-slot="table-cell"
                          data-pinned={pinnedEnd(cell.column.columnDef) ? "end" : undefined}
                          className={cn("truncate px-2", pinnedEnd(cell.column.columnDef) && PINNED_END)}
                        >
                          {flexRender(cell.column.columnDef.cell, cell.getContext())}
                        </td>
                      ))}
                    </tr>
                  );
                })}
                {range.bottomSpacer > 0 && (
                  <tr aria-hidden="true" data-spacer="bottom" style={{ height: range.bottomSpacer }}>
                    <td colSpan={columnCount} />
                  </tr>
                )}
              </>
            )}
          </tbody>
        </table>
      </div>
      {showMeta && (
        <p className="text-xs text-muted-foreground" data-slot="table-meta">
          {formatCount(rows.length)} {rows.length === 1 ? "item" : "items"}
          {tableMetaSuffix ?? ""}
        </p>
      )}
    </div>
  );
}
