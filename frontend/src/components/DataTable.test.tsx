import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ColumnDef } from "@tanstack/react-table";
import { describe, expect, it, vi } from "vitest";
import { DataTable } from "./DataTable";
import { rowWindow } from "./dataTableWindow";

interface Item {
  id: string;
  name: string;
  size: number;
}

const columns: ColumnDef<Item, unknown>[] = [
  { accessorKey: "name", header: "Name" },
  { accessorKey: "size", header: "Size" },
];

const items = (n: number): Item[] => Array.from({ length: n }, (_, i) => ({ id: `r${i}`, name: `file-${String(i).padStart(4, "0")}`, size: i }));

function bodyRows(container: HTMLElement) {
  return [...container.querySelectorAll('tbody tr[data-slot="table-row"]')];
}

describe("rowWindow", () => {
  it.each([
    // scrollTop, viewport, rows -> start, end
    [0, 0, 1000, 0, 16],
    [0, 320, 1000, 0, 26],
    [0, 2000, 1000, 0, 34],
    [32 * 100, 320, 1000, 92, 118],
    [32 * 3, 320, 1000, 0, 26],
    [32 * 995, 320, 1000, 987, 1000],
    [0, 320, 5, 0, 5],
  ])("scrollTop %d, viewport %d, %d rows gives rows %d to %d", (top, viewport, count, start, end) => {
    const range = rowWindow(top, viewport, count);
    expect([range.start, range.end]).toEqual([start, end]);
    expect(range.topSpacer).toBe(start * 32);
    expect(range.bottomSpacer).toBe((count - end) * 32);
  });

  it("never holds more than 64 rows", () => {
    const range = rowWindow(0, 100_000, 10_000);
    expect(range.end - range.start).toBeLessThanOrEqual(64);
  });
});

describe("DataTable", () => {
  it("renders every row up to the threshold and a window once above it", () => {
    const { container, rerender } = render(<DataTable columns={columns} data={items(200)} getRowId={(r) => r.id} />);
    expect(bodyRows(container)).toHaveLength(200);
    rerender(<DataTable columns={columns} data={items(201)} getRowId={(r) => r.id} showTableMeta />);
    expect(bodyRows(container).length).toBeLessThan(201);
    expect(container.querySelector('[data-spacer="bottom"]')).not.toBeNull();
    expect(screen.getByText("201 items")).toBeInTheDocument();
  });

  it("stays windowed after a filter cuts the rows below the threshold", () => {
    vi.useFakeTimers();
    try {
      const { container } = render(<DataTable columns={columns} data={items(201)} enableGlobalFilter tableMetaSuffix=" in view" />);
      fireEvent.change(screen.getByPlaceholderText("Search…"), { target: { value: "file-000" } });
      expect(bodyRows(container).length).toBeGreaterThan(10);
      act(() => { vi.advanceTimersByTime(199); });
      expect(screen.getByText("201 items in view")).toBeInTheDocument();
      act(() => { vi.advanceTimersByTime(1); });
      expect(bodyRows(container)).toHaveLength(10);
      expect(container.querySelector('[data-windowed="true"]')).not.toBeNull();
      expect(screen.getByText("10 items in view")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it("sorts ascending, descending, then not at all, and scrolls back to the top", () => {
    const { container } = render(<DataTable columns={columns} data={items(300)} />);
    const scroller = container.querySelector<HTMLDivElement>('[data-slot="table-container"]')!;
    scroller.scrollTop = 3200;
    fireEvent.scroll(scroller);
    expect(bodyRows(container)[0]?.getAttribute("data-row-index")).toBe("92");
    const sizeHeader = screen.getByRole("button", { name: "Size" });
    fireEvent.click(sizeHeader);
    expect(screen.getByRole("button", { name: "Size ↑" })).toBeInTheDocument();
    expect(scroller.scrollTop).toBe(0);
    expect(bodyRows(container)[0]?.getAttribute("data-row-index")).toBe("0");
    fireEvent.click(screen.getByRole("button", { name: "Size ↑" }));
    expect(bodyRows(container)[0]?.getAttribute("data-row-index")).toBe("299");
    fireEvent.click(screen.getByRole("button", { name: "Size ↓" }));
    expect(screen.getByRole("button", { name: "Size" })).toBeInTheDocument();
  });

  it("selects rows through the selection column with an indeterminate header", () => {
    const onChange = vi.fn();
    render(<DataTable columns={columns} data={items(3)} getRowId={(r) => r.id} enableRowSelection onRowSelectionChange={onChange} rowSelection={{ r1: true }} />);
    const all = screen.getByRole<HTMLInputElement>("checkbox", { name: "Select all rows" });
    expect(all.indeterminate).toBe(true);
    expect(screen.getAllByRole("checkbox", { name: "Select row" })).toHaveLength(3);
    fireEvent.click(screen.getAllByRole("checkbox", { name: "Select row" })[0]!);
    expect(onChange).toHaveBeenCalled();
  });

  it("shows the empty message in one full-width cell and marks the active and clicked row", () => {
    const { rerender } = render(<DataTable columns={columns} data={[]} emptyMessage="Nothing here" />);
    const cell = screen.getByText("Nothing here");
    expect(cell.getAttribute("colspan")).toBe("2");
    const onRowClick = vi.fn();
    rerender(<DataTable columns={columns} data={items(2)} getRowId={(r) => r.id} activeRowId="r1" onRowClick={onRowClick} />);
    const row = screen.getByText("file-0001").closest("tr")!;
    expect(row).toHaveAttribute("data-selected", "true");
    fireEvent.click(within(row).getByText("file-0001"));
    expect(onRowClick).toHaveBeenCalledWith(items(2)[1]);
  });

  it("asks for more rows when they all fit, and when scrolled near the end", () => {
    const onScrollNearEnd = vi.fn();
    const { container } = render(<DataTable columns={columns} data={items(5)} onScrollNearEnd={onScrollNearEnd} />);
    expect(onScrollNearEnd).toHaveBeenCalled();
    onScrollNearEnd.mockClear();
    const scroller = container.querySelector<HTMLDivElement>('[data-slot="table-container"]')!;
    Object.defineProperty(scroller, "scrollHeight", { value: 1000, configurable: true });
    Object.defineProperty(scroller, "clientHeight", { value: 300, configurable: true });
    scroller.scrollTop = 390;
    fireEvent.scroll(scroller);
    expect(onScrollNearEnd).toHaveBeenCalledTimes(1);
  });

  it("scrolls inside its own bounded box, so a table scrolled to its end shows its last row", () => {
    // A stand-in for the browser's layout: the box is as tall as its content
    // unless its own max-height stops it, and only then does it scroll.
    const pixels = (length: string): number | undefined => {
      const px = /^(\d+(?:\.\d+)?)px$/.exec(length);
      if (px) return Number(px[1]);
      const vh = /^(\d+(?:\.\d+)?)vh$/.exec(length);
      if (vh) return (Number(vh[1]) * window.innerHeight) / 100;
      const min = /^min\((.+),(.+)\)$/.exec(length);
      if (min) return Math.min(pixels(min[1]!.trim()) ?? Infinity, pixels(min[2]!.trim()) ?? Infinity);
      return undefined;
    };
    const count = 52;
    const contentHeight = 36 + count * 32;
    const boxHeight = (element: HTMLElement) => Math.min(contentHeight, pixels(element.style.maxHeight) ?? Infinity);
    const clientHeight = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "table-container" ? boxHeight(this) : 0;
    });
    try {
      const { container } = render(<DataTable columns={columns} data={items(count)} getRowId={(r) => r.id} virtualizationThreshold={50} />);
      const scroller = container.querySelector<HTMLDivElement>('[data-slot="table-container"]')!;
      expect(boxHeight(scroller)).toBeLessThanOrEqual(560);
      scroller.scrollTop = contentHeight - boxHeight(scroller);
      fireEvent.scroll(scroller);
      expect(bodyRows(container).map((row) => row.getAttribute("data-row-index"))).toContain(String(count - 1));
      expect(screen.getByText(`file-00${count - 1}`)).toBeInTheDocument();
    } finally {
      clientHeight.mockRestore();
    }
  });

  it("drags a column wider and restores its default width on a double click", () => {
    render(<DataTable columns={columns} data={items(2)} />);
    const header = screen.getByRole("button", { name: "Name" }).closest("th")!;
    expect(header.style.width).toBe("160px");
    const resizer = screen.getAllByRole("separator", { name: "Resize column" })[0]!;
    fireEvent.mouseDown(resizer, { clientX: 100 });
    fireEvent.mouseMove(document, { clientX: 160 });
    fireEvent.mouseUp(document, { clientX: 160 });
    expect(header.style.width).toBe("220px");
    fireEvent.doubleClick(resizer);
    expect(header.style.width).toBe("160px");
  });
});
