import { ChevronDown, ChevronRight, File, Folder, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { FileDropZone } from "../../../components/FileDropZone";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card } from "../../../components/ui/card";
import { formatCount } from "../../../lib/text";
import { comparablePath, type SourceEntry } from "../../../lib/paths";
import { useT } from "../../i18n";
import { dropZoneScale, lookupByFolder, normalizeFolderKey, type FolderScans } from "../model/sources";
import { isDesktopApp } from "../../../platform/bridge";
import { browserDropEntries } from "../hooks/browserPicks";
import { FolderFileList } from "./FolderFileList";
import { VIRTUAL_SOURCE_THRESHOLD, VirtualSourceList } from "./VirtualSourceList";

/** A folder with at most this many files opens by itself even without the toolbar. */
const AUTO_EXPAND_LIMIT = 500;
/** Above this many entries the drop zone shrinks to a bar. */
const COMPACT_ENTRY_LIMIT = 10;

export interface SourceStepProps {
  sourceEntries: readonly SourceEntry[];
  sourcePickerNote: string;
  folderScans: FolderScans;
  folderDiscoveredFiles: Readonly<Record<string, readonly string[]>>;
  onPickFiles: () => void;
  /** Entries dropped on the zone in a browser; inside the desktop shell drops arrive as paths through the wizard's drop listener. */
  onDropEntries?: (entries: SourceEntry[]) => void;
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
  /** A file row's sample preview control. */
  previewSlot?: (entry: SourceEntry) => ReactNode;
}

function folderStatus(scans: FolderScans, entry: SourceEntry, files: readonly string[] | undefined, included: (path: string) => boolean) {
  const scan = lookupByFolder(scans, entry.path);
  if (!scan || scan.state === "pending") return { text: "scanning", warning: false, title: undefined as string | undefined };
  if (scan.state === "error") return { text: "scan failed", warning: true, title: scan.message };
  if (scan.count === 0) return { text: "0 files", warning: true, title: "No supported files found in this folder." };
  // Counted from the files left out, not the list's length: the scan's count
  // stands even when its list of names is shorter.
  const excluded = files ? files.filter((file) => !included(file)).length : 0;
  if (excluded > 0) return { text: `${formatCount(Math.max(0, scan.count - excluded))} of ${formatCount(scan.count)} files`, warning: false, title: undefined };
  return { text: `${formatCount(scan.count)} ${scan.count === 1 ? "file" : "files"}`, warning: false, title: undefined };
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
  previewSlot?: (entry: SourceEntry) => ReactNode;
}

function SourceEntryLine({ entry, files, status, open, onToggle, onRemove, playSlot, previewSlot }: SourceEntryLineProps) {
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
      {entry.kind === "file" && previewSlot?.(entry)}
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
  // enough to read or the toolbar helps to work with a long one. A folder
  // whose list has gone (removed, or about to be scanned again) forgets its
  // state, so the next arrival counts as a first one again.
  useEffect(() => {
    setExpanded((current) => {
      const arrived = new Map(Object.entries(folderDiscoveredFiles).map(([folder, files]) => [normalizeFolderKey(folder), files.length]));
      const next: Record<string, boolean> = {};
      let changed = false;
      for (const [key, open] of Object.entries(current)) {
        if (arrived.has(key)) next[key] = open;
        else changed = true;
      }
      for (const [key, count] of arrived) {
        if (key in next) continue;
        next[key] = Boolean(props.showFolderToolbar) || count <= AUTO_EXPAND_LIMIT;
        changed = true;
      }
      return changed ? next : current;
    });
  }, [folderDiscoveredFiles, props.showFolderToolbar]);

  // Adding a file puts the new entry in view: every open folder list closes.
  const fileKeys = useRef<Set<string> | null>(null);
  useEffect(() => {
    const keys = new Set(entries.filter((entry) => entry.kind === "file").map((entry) => comparablePath(entry.path)));
    const before = fileKeys.current;
    fileKeys.current = keys;
    if (!before || ![...keys].some((key) => !before.has(key))) return;
    setExpanded((current) => (Object.values(current).some(Boolean) ? Object.fromEntries(Object.keys(current).map((key) => [key, false])) : current));
  }, [entries]);

  const virtual = entries.length > VIRTUAL_SOURCE_THRESHOLD;
  // In the long list a folder keeps to its one line: its file list would break
  // the fixed row height the windowing relies on.
  const filesOf = (entry: SourceEntry) => (entry.kind === "folder" ? lookupByFolder(folderDiscoveredFiles, entry.path) : undefined);
  const isOpen = (entry: SourceEntry) => (filesOf(entry)?.length ?? 0) > 0 && expanded[normalizeFolderKey(entry.path)] === true;
  const lineProps = (entry: SourceEntry, expandable: boolean): SourceEntryLineProps => {
    const files = filesOf(entry);
    const key = normalizeFolderKey(entry.path);
    const open = expandable && isOpen(entry);
    return {
      entry,
      files: expandable ? files : undefined,
      status: entry.kind === "folder" ? folderStatus(folderScans, entry, files, props.isSourceFileIncluded) : undefined,
      open,
      onToggle: () => setExpanded((current) => ({ ...current, [key]: !open })),
      onRemove: props.onRemove,
      playSlot: props.playSlot,
      previewSlot: props.previewSlot,
    };
  };

  // Only the folders of the list as it stands count: a removed folder's
  // remembered state must not keep the drop zone small.
  const anyExpanded = !virtual && entries.some(isOpen);
  const compact = entries.length > 0 && (anyExpanded || entries.length > COMPACT_ENTRY_LIMIT);
  const scale = entries.length > 0 && !compact ? dropZoneScale(entries.length) : 1;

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
          t={t}
          variant={compact ? "compact" : "default"}
          dropLabel={t("convert.dropFiles")}
          helperText={props.sourcePickerNote || props.emptyHelperHint}
          hideSelectButton
          onOpen={props.onPickFiles}
          onDropDataTransfer={props.onDropEntries && !isDesktopApp() ? (data) => props.onDropEntries?.(browserDropEntries(data)) : undefined}
        />
      </div>
      {entries.length > 0 && (
        <Card className="p-2">
          {virtual ? (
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
