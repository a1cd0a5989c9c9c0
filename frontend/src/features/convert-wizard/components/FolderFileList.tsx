import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { comparablePath } from "../../../lib/paths";
import { formatCount } from "../../../lib/text";

/** Above this many shown files the list draws only the rows on screen. */
export const VIRTUAL_FILE_THRESHOLD = 150;
/** Full paths may wrap onto a second line, so their rows are taller. */
export const FILE_ROW_HEIGHT_FULL = 44;
export const FILE_ROW_HEIGHT_SHORT = 32;
export const FILE_ROW_OVERSCAN = 12;
/** The height of the scroll box (Tailwind max-h-80). */
const VIEWPORT_HEIGHT = 320;

type FileFilter = "selected" | "unselected" | "all";

/** A file's path below the folder it was found in; a path outside the folder stays whole. */
export function pathInFolder(folder: string, path: string): string {
  const prefix = comparablePath(folder).replace(/\/+$/, "");
  const comparable = comparablePath(path);
  if (!comparable.startsWith(`${prefix}/`)) return path;
  return path.trim().slice(prefix.length + 1).replace(/^[\\/]+/, "");
}

export interface FolderFileListProps {
  folder: string;
  files: readonly string[];
  isIncluded: (path: string) => boolean;
  setIncluded: (paths: readonly string[], included: boolean) => void;
  toolbar: boolean;
  searchInput: boolean;
}

interface FileLineProps {
  file: string;
  position: number;
  label: string;
  included: boolean;
  fullPaths: boolean;
  onToggle: () => void;
}

function FileLine({ file, position, label, included, fullPaths, onToggle }: FileLineProps) {
  return (
    <>
      <span className="w-10 shrink-0 text-right tabular-nums">{position}</span>
      <span className={`ph-no-capture min-w-0 flex-1 ${fullPaths ? "line-clamp-2 break-all" : "truncate"}`} title={file}>
        {label}
      </span>
      <Button size="xs" variant="ghost" aria-label={`${included ? "Remove" : "Restore"} ${label}`} onClick={onToggle}>
        {included ? "Remove from conversion" : "Restore to conversion"}
      </Button>
    </>
  );
}

/** The files a scan found in one folder, each of which can be left out of the conversion. */
export function FolderFileList({ folder, files, isIncluded, setIncluded, toolbar, searchInput }: FolderFileListProps) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<FileFilter>("all");
  const [fullPaths, setFullPaths] = useState(false);
  const shown = useMemo(() => {
    const lower = query.trim().toLowerCase();
    return files.filter((file) => {
      if (lower && !file.toLowerCase().includes(lower) && !pathInFolder(folder, file).toLowerCase().includes(lower)) return false;
      if (filter === "selected") return isIncluded(file);
      if (filter === "unselected") return !isIncluded(file);
      return true;
    });
  }, [files, folder, query, filter, isIncluded]);
  const selected = shown.filter(isIncluded).length;
  const unselected = shown.length - selected;
  const line = (file: string, index: number) => {
    const included = isIncluded(file);
    return (
      <FileLine
        file={file}
        position={index + 1}
        label={fullPaths ? file : pathInFolder(folder, file)}
        included={included}
        fullPaths={fullPaths}
        onToggle={() => setIncluded([file], !included)}
      />
    );
  };
  const rowClass = (file: string) => `flex items-center gap-2 ${isIncluded(file) ? "" : "text-muted-foreground line-through"}`;
  return (
    <div className="grid gap-2 border-t pt-2 pl-8">
      {toolbar && (
        <div className="flex flex-wrap items-center gap-2 text-xs">
          {searchInput && <Input className="h-7 w-48" placeholder="Search files..." value={query} onChange={(e) => setQuery(e.target.value)} />}
          <select
            title="Choose which files to show"
            className="h-7 rounded-md border bg-background px-2"
            value={filter}
            onChange={(e) => setFilter(e.target.value as FileFilter)}
          >
            <option value="selected">Selected</option>
            <option value="unselected">Not selected</option>
            <option value="all">All files</option>
          </select>
          <Button size="xs" variant="ghost" onClick={() => setFullPaths(!fullPaths)}>
            {fullPaths ? "Short paths" : "Full paths"}
          </Button>
          <span className="text-muted-foreground">
            {formatCount(shown.length)} shown · {formatCount(selected)} selected{unselected > 0 ? ` · ${formatCount(unselected)} unselected` : ""}
          </span>
          <Button size="xs" variant="ghost" title="Select every file currently shown" onClick={() => setIncluded(shown, true)}>
            Select all
          </Button>
          <Button size="xs" variant="ghost" title="Clear every file currently shown" onClick={() => setIncluded(shown, false)}>
            Clear
          </Button>
        </div>
      )}
      {shown.length === 0 ? (
        <p className="text-xs text-muted-foreground">No files match the current search or filter.</p>
      ) : shown.length > VIRTUAL_FILE_THRESHOLD ? (
        // Keyed by the path mode so the window starts afresh with the new row height.
        <VirtualFileRows key={fullPaths ? "full" : "short"} files={shown} rowHeight={fullPaths ? FILE_ROW_HEIGHT_FULL : FILE_ROW_HEIGHT_SHORT} rowClass={rowClass} line={line} />
      ) : (
        <ol className="grid max-h-80 gap-0.5 overflow-y-auto text-xs">
          {shown.map((file, index) => (
            <li key={file} className={rowClass(file)}>
              {line(file, index)}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

interface VirtualFileRowsProps {
  files: readonly string[];
  rowHeight: number;
  rowClass: (file: string) => string;
  line: (file: string, index: number) => ReactNode;
}

/**
 * A long file list with one fixed row height, so the scroll height is known
 * without measuring and only the rows in view plus the overscan are drawn.
 */
function VirtualFileRows({ files, rowHeight, rowClass, line }: VirtualFileRowsProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: files.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    initialRect: { width: 0, height: VIEWPORT_HEIGHT },
    overscan: FILE_ROW_OVERSCAN,
    getItemKey: (index) => files[index]!,
  });
  return (
    <div ref={scrollRef} className="max-h-80 overflow-y-auto text-xs" data-slot="virtual-folder-file-list">
      <ol className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const file = files[item.index]!;
          return (
            <li
              key={item.key}
              aria-setsize={files.length}
              aria-posinset={item.index + 1}
              className={`absolute inset-x-0 ${rowClass(file)}`}
              style={{ top: item.start, height: rowHeight }}
            >
              {line(file, item.index)}
            </li>
          );
        })}
      </ol>
    </div>
  );
}
