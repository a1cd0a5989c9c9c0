import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, type ReactNode } from "react";
import type { SourceEntry } from "../../../lib/paths";

/** Above this many entries the source list draws only the rows on screen. */
export const VIRTUAL_SOURCE_THRESHOLD = 200;
export const SOURCE_ROW_HEIGHT = 32;
export const SOURCE_ROW_OVERSCAN = 10;
/** The height of the scroll box (Tailwind max-h-96). */
const VIEWPORT_HEIGHT = 384;

/**
 * The source list for thousands of dropped entries. Rows have one fixed
 * height so the scroll height is known without measuring, and only the rows in
 * view plus the overscan are in the document.
 */
export function VirtualSourceList({ entries, renderRow }: { entries: readonly SourceEntry[]; renderRow: (entry: SourceEntry) => ReactNode }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => SOURCE_ROW_HEIGHT,
    // Until the scroll box is measured, assume it is full height so the first
    // frame already shows a screenful of rows.
    initialRect: { width: 0, height: VIEWPORT_HEIGHT },
    overscan: SOURCE_ROW_OVERSCAN,
    getItemKey: (index) => entries[index]!.path,
  });
  return (
    <div ref={scrollRef} className="max-h-96 overflow-y-auto" data-slot="virtual-source-list">
      <ul aria-label="Sources" className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const entry = entries[item.index]!;
          return (
            <li
              key={item.key}
              aria-setsize={entries.length}
              aria-posinset={item.index + 1}
              className="absolute inset-x-0 flex items-center rounded-md px-2 hover:bg-accent/40"
              style={{ top: item.start, height: SOURCE_ROW_HEIGHT }}
            >
              <div className="min-w-0 flex-1">{renderRow(entry)}</div>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
