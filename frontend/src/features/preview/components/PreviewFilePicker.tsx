import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { baseName } from "../../../lib/paths";

// The file a sample is made from: a button naming the chosen file that opens
// a list of the wizard's files; long lists get a filter box and only the
// visible rows are drawn.

const ROW_HEIGHT = 32;
const LIST_HEIGHT = 256;
/** From this many files the list offers a filter box. */
export const PREVIEW_FILTER_FROM = 50;

export interface PreviewFilePickerProps {
  files: readonly string[];
  value: string | null;
  onValueChange: (path: string) => void;
  id?: string;
}

export function PreviewFilePicker({ files, value, onValueChange, id }: PreviewFilePickerProps) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => {
    const needle = filter.trim().toLowerCase();
    return needle === "" ? files : files.filter((path) => baseName(path).toLowerCase().includes(needle));
  }, [files, filter]);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    initialRect: { width: 0, height: LIST_HEIGHT },
  });

  const close = () => {
    setOpen(false);
    setFilter("");
  };

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) close();
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
  }, [open]);

  return (
    <div ref={rootRef} className="relative" onKeyDown={(event) => event.key === "Escape" && open && (event.stopPropagation(), close())}>
      <Button id={id} type="button" variant="outline" aria-label="Preview file" aria-expanded={open} className="w-full justify-start truncate" onClick={() => (open ? close() : setOpen(true))}>
        {value ? baseName(value) : "Choose a file"}
      </Button>
      {open && (
        <div role="dialog" aria-label="Preview files" className="absolute z-20 mt-1 grid w-full min-w-64 gap-1 rounded-md border bg-popover p-1 shadow-md">
          {files.length >= PREVIEW_FILTER_FROM && (
            <Input aria-label="Filter preview files" placeholder="Filter by file name" autoFocus value={filter} onChange={(event) => setFilter(event.target.value)} />
          )}
          {shown.length === 0 ? (
            <p className="p-2 text-sm text-muted-foreground">No matching files</p>
          ) : (
            <div ref={listRef} role="listbox" aria-label="Preview files" data-slot="preview-file-list" className="overflow-auto" style={{ maxHeight: LIST_HEIGHT }}>
              <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
                {virtualizer.getVirtualItems().map((item) => {
                  const path = shown[item.index]!;
                  return (
                    <div
                      key={path}
                      role="option"
                      aria-selected={path === value}
                      title={path}
                      tabIndex={0}
                      className="absolute inset-x-0 cursor-pointer truncate rounded px-2 text-sm leading-8 hover:bg-accent aria-selected:font-medium"
                      style={{ top: item.start, height: ROW_HEIGHT }}
                      onClick={() => (onValueChange(path), close())}
                      onKeyDown={(event) => (event.key === "Enter" || event.key === " ") && (event.preventDefault(), onValueChange(path), close())}
                    >
                      {baseName(path)}
                    </div>
                  );
                })}
              </div>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
