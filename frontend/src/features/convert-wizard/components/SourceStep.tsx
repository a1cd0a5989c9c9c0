import { ChevronDown, ChevronRight, File, Folder, X } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { FileDropZone } from "../../../components/FileDropZone";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card } from "../../../components/ui/card";
import { Input } from "../../../components/ui/controls";
import { formatCount } from "../../../lib/text";
import type { SourceEntry } from "../../../lib/paths";
import { useT } from "../../i18n";
import { lookupByFolder, type FolderScans } from "../model/sources";
import { VIRTUAL_SOURCE_THRESHOLD, VirtualSourceList } from "./VirtualSourceList";

export interface SourceStepProps {
  sourceEntries: readonly SourceEntry[];
  sourcePickerNote: string;
  folderScans: FolderScans;
  folderDiscoveredFiles: Readonly<Record<string, readonly string[]>>;
  onPickFiles: () => void;
  onPickFolder: () => void;
  onRemove: (path: string) => void;
  isSourceFileIncluded: (path: string) => boolean;
  setSourceFilesIncluded: (paths: readonly string[], included: boolean) => void;
  showFolderToolbar?: boolean;
  showFolderSearchInput?: boolean;
  extras?: ReactNode;
  afterExtras?: ReactNode;
  emptyHelperHint?: string;
  /** Shown below the source list, such as a module's saved unfinished jobs. */
  footer?: ReactNode;
  playSlot?: (entry: SourceEntry) => ReactNode;
}

function folderStatus(scans: FolderScans, entry: SourceEntry, files: readonly string[] | undefined, included: (path: string) => boolean) {
  const scan = lookupByFolder(scans, entry.path);
  if (!scan || scan.state === "pending") return { text: "scanning", warning: false, title: undefined as string | undefined };
  if (scan.state === "error") return { text: "scan failed", warning: true, title: scan.message };
  if (scan.count === 0) return { text: "0 files", warning: true, title: "No supported files found in this folder." };
  const kept = files ? files.filter(included).length : scan.count;
  if (files && kept < scan.count) return { text: `${formatCount(kept)} of ${formatCount(scan.count)} files`, warning: false, title: undefined };
  return { text: `${formatCount(scan.count)} ${scan.count === 1 ? "file" : "files"}`, warning: false, title: undefined };
}

function relativeTo(folder: string, path: string): string {
  const prefix = folder.replace(/[\\/]+$/, "");
  return path.startsWith(prefix) ? path.slice(prefix.length).replace(/^[\\/]+/, "") : path;
}

export function FolderFileList({
  folder,
  files,
  isIncluded,
  setIncluded,
  toolbar,
  searchInput,
}: {
  folder: string;
  files: readonly string[];
  isIncluded: (path: string) => boolean;
  setIncluded: (paths: readonly string[], included: boolean) => void;
  toolbar: boolean;
  searchInput: boolean;
}) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<"all" | "selected" | "unselected">("all");
  const [fullPaths, setFullPaths] = useState(false);
  const shown = useMemo(() => {
    const lower = query.trim().toLowerCase();
    return files.filter((file) => {
      if (lower && !file.toLowerCase().includes(lower) && !relativeTo(folder, file).toLowerCase().includes(lower)) return false;
      if (filter === "selected") return isIncluded(file);
      if (filter === "unselected") return !isIncluded(file);
      return true;
    });
  }, [files, folder, query, filter, isIncluded]);
  const selected = shown.filter(isIncluded).length;
  const unselected = shown.length - selected;
  return (
    <div className="grid gap-2 border-t pt-2 pl-8">
      {toolbar && (
        <div className="flex flex-wrap items-center gap-2 text-xs">
          {searchInput && <Input className="h-7 w-48" placeholder="Search files..." value={query} onChange={(e) => setQuery(e.target.value)} />}
          <select
            title="Choose which files to show"
            className="h-7 rounded-md border bg-background px-2"
            value={filter}
            onChange={(e) => setFilter(e.target.value as typeof filter)}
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
      ) : (
        <ol className="grid max-h-80 gap-0.5 overflow-y-auto text-xs">
          {shown.slice(0, 2000).map((file, index) => {
            const included = isIncluded(file);
            const label = fullPaths ? file : relativeTo(folder, file);
            return (
              <li key={file} className={`flex items-center gap-2 ${included ? "" : "text-muted-foreground line-through"}`}>
                <span className="w-10 text-right tabular-nums">{index + 1}</span>
                <span className="ph-no-capture flex-1 truncate" title={file}>
                  {label}
                </span>
                <Button size="xs" variant="ghost" aria-label={`${included ? "Remove" : "Restore"} ${label}`} onClick={() => setIncluded([file], !included)}>
                  {included ? "Remove from conversion" : "Restore to conversion"}
                </Button>
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}

interface SourceEntryLineProps {
  entry: SourceEntry;
  /** The folder's discovered files; absent where the folder cannot be expanded. */
  files: readonly string[] | undefined;
  status: ReturnType<typeof folderStatus> | undefined;
  open: boolean;
  onToggle: () => void;
  onRemove: (path: string) => void;
  playSlot?: (entry: SourceEntry) => ReactNode;
}

function SourceEntryLine({ entry, files, status, open, onToggle, onRemove, playSlot }: SourceEntryLineProps) {
  return (
    <div className="flex items-center gap-2 text-sm">
      {files && files.length > 0 ? (
        <Button size="icon-xs" variant="ghost" aria-label={`${open ? "Hide" : "Show"} files in ${entry.displayName}`} onClick={onToggle}>
          {open ? <ChevronDown /> : <ChevronRight />}
        </Button>
      ) : (
        <span className="size-6" />
      )}
      {entry.kind === "folder" ? <Folder className="size-4" /> : <File className="size-4" />}
      <span className="ph-no-capture flex-1 truncate" title={entry.path}>
        {entry.displayName}
      </span>
      {entry.kind === "folder" && <Badge variant="outline">folder</Badge>}
      {status && (
        <span className={status.warning ? "text-xs text-warning" : "text-xs text-muted-foreground"} title={status.title}>
          {status.text}
        </span>
      )}
      {entry.kind === "file" && playSlot?.(entry)}
      <Button size="icon-xs" variant="ghost" aria-label={`Remove ${entry.displayName}`} onClick={() => onRemove(entry.path)}>
        <X />
      </Button>
    </div>
  );
}

export function SourceStep(props: SourceStepProps) {
  const t = useT();
  const { sourceEntries: entries, folderScans, folderDiscoveredFiles } = props;
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});

  // A folder opens by itself when its files first arrive, if its list is short
  // enough to read or the toolbar helps to work with a long one.
  useEffect(() => {
    setExpanded((current) => {
      let next = current;
      for (const [folder, files] of Object.entries(folderDiscoveredFiles)) {
        if (folder in current) continue;
        if (next === current) next = { ...current };
        next[folder] = Boolean(props.showFolderToolbar) || files.length <= 500;
      }
      return next;
    });
  }, [folderDiscoveredFiles, props.showFolderToolbar]);

  // In the long list a folder keeps to its one line: its file list would break
  // the fixed row height the windowing relies on.
  const lineProps = (entry: SourceEntry, expandable: boolean): SourceEntryLineProps => {
    const files = entry.kind === "folder" ? lookupByFolder(folderDiscoveredFiles, entry.path) : undefined;
    const open = Boolean(expandable && files && (expanded[entry.path] ?? false));
    return {
      entry,
      files: expandable ? files : undefined,
      status: entry.kind === "folder" ? folderStatus(folderScans, entry, files, props.isSourceFileIncluded) : undefined,
      open,
      onToggle: () => setExpanded({ ...expanded, [entry.path]: !open }),
      onRemove: props.onRemove,
      playSlot: props.playSlot,
    };
  };

  const anyExpanded = Object.values(expanded).some(Boolean);
  const compact = entries.length > 0 && (anyExpanded || entries.length > 10);
  const scale = entries.length > 0 && !compact ? Math.max(0.42, 1 - ((entries.length - 1) / 9) * 0.58) : 1;

  return (
    <div className="grid gap-4">
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" onClick={props.onPickFiles}>
          {t("convert.addFiles")}
        </Button>
        <Button variant="outline" onClick={props.onPickFolder}>
          {t("convert.addFolder")}
        </Button>
      </div>
      {props.extras}
      {props.afterExtras}
      <div style={compact ? undefined : { transform: `scale(${scale})`, transformOrigin: "top" }}>
        <FileDropZone
          variant={compact ? "compact" : "default"}
          dropLabel={t("convert.dropFiles")}
          helperText={props.sourcePickerNote || props.emptyHelperHint}
          hideSelectButton
          onOpen={props.onPickFiles}
        />
      </div>
      {entries.length > 0 && (
        <Card className="p-2">
          {entries.length > VIRTUAL_SOURCE_THRESHOLD ? (
            <VirtualSourceList entries={entries} renderRow={(entry) => <SourceEntryLine {...lineProps(entry, false)} />} />
          ) : (
            <ul aria-label="Sources" className="grid gap-1">
              {entries.map((entry) => {
                const line = lineProps(entry, true);
                return (
                  <li key={entry.path} className="grid gap-1 rounded-md px-2 py-1 hover:bg-accent/40">
                    <SourceEntryLine {...line} />
                    {line.open && line.files && (
                      <FolderFileList
                        folder={entry.path}
                        files={line.files}
                        isIncluded={props.isSourceFileIncluded}
                        setIncluded={props.setSourceFilesIncluded}
                        toolbar={Boolean(props.showFolderToolbar)}
                        searchInput={Boolean(props.showFolderSearchInput)}
                      />
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </Card>
      )}
      {props.footer}
    </div>
  );
}
