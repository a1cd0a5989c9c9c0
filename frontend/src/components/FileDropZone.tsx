import { Upload, X } from "lucide-react";
import { useRef, useState, type DragEvent, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { formatCount } from "../lib/text";
import { Badge } from "./ui/badge";
import { Button } from "./ui/button";

export interface DropZoneFile {
  name: string;
  sizeLabel?: string;
}

/** The texts the drop zone shows, by the keys the caller's translation knows them by. */
export type DropZoneTextKey =
  | "dropZone.dropFile"
  | "dropZone.dropFiles"
  | "dropZone.supportedFormat"
  | "dropZone.supportedFormats"
  | "dropZone.upTo"
  | "dropZone.allTypes"
  | "dropZone.allTypesMax"
  | "dropZone.selectFile"
  | "dropZone.selectFiles"
  | "dropZone.fileSelected"
  | "dropZone.filesSelected"
  | "dropZone.hideSelected"
  | "dropZone.showSelected"
  | "dropZone.showMoreFile"
  | "dropZone.showMoreFiles"
  | "dropZone.remove";

export interface FileDropZoneProps {
  /** Turns a text key and its values into the text shown, in the person's language. */
  t: (key: DropZoneTextKey, params?: Record<string, string | number | undefined>) => string;
  acceptedFileTypes?: string[];
  actions?: ReactNode;
  dropLabel?: string;
  files?: DropZoneFile[];
  helperText?: string;
  hideSelectButton?: boolean;
  maxFiles?: number;
  onDropDataTransfer?: (data: DataTransfer) => void;
  onFilesSelected?: (files: File[]) => void;
  onOpen?: () => void;
  onRemoveFile?: (index: number) => void;
  variant?: "default" | "compact" | "content";
}

/** A type entry matches a file whose type contains it (without "*") or whose name ends with it. */
export function acceptsFile(file: { name: string; type: string }, accepted: readonly string[]): boolean {
  if (accepted.length === 0) return true;
  const name = file.name.toLowerCase();
  const type = file.type.toLowerCase();
  return accepted.some((entry) => {
    const lower = entry.toLowerCase();
    const bare = lower.replace(/\*/g, "");
    return (bare !== "" && type.includes(bare)) || name.endsWith(lower);
  });
}

export function filterPickedFiles<F extends { name: string; type: string }>(files: readonly F[], accepted: readonly string[], maxFiles?: number): F[] {
  const kept = files.filter((file) => acceptsFile(file, accepted));
  return maxFiles !== undefined ? kept.slice(0, maxFiles) : kept;
}

const COLLAPSED_COUNT = 5;

export function FileDropZone({
  t,
  acceptedFileTypes = [],
  actions,
  dropLabel,
  files = [],
  helperText,
  hideSelectButton = false,
  maxFiles,
  onDropDataTransfer,
  onFilesSelected,
  onOpen,
  onRemoveFile,
  variant = "default",
}: FileDropZoneProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const single = maxFiles === 1;
  const label = dropLabel ?? (single ? t("dropZone.dropFile") : t("dropZone.dropFiles"));
  const extensions = acceptedFileTypes.map((type) => type.replace(/^\./, "").toUpperCase());
  const showLimit = maxFiles !== undefined && maxFiles > 1 && !helperText && !onOpen && !onDropDataTransfer;

  const open = () => {
    if (onOpen) onOpen();
    else inputRef.current?.click();
  };
  const pick = (list: FileList | null) => {
    if (!list) return;
    onFilesSelected?.(filterPickedFiles([...list], acceptedFileTypes, maxFiles));
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    if (onDropDataTransfer) onDropDataTransfer(event.dataTransfer);
    else pick(event.dataTransfer.files);
  };

  const listed = showAll ? files : files.slice(0, COLLAPSED_COUNT);
  const rest = files.length - COLLAPSED_COUNT;

  return (
    <div data-slot="file-drop-zone" className="grid gap-3">
      <div
        role="button"
        tabIndex={0}
        data-dragging={dragging || undefined}
        onClick={open}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            open();
          }
        }}
        onDragOver={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
        onDragLeave={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragging(false);
        }}
        onDrop={onDrop}
        className={cn(
          "flex cursor-pointer flex-col items-center justify-center gap-2 rounded-xl border-2 border-dashed p-6 text-center transition-colors",
          variant === "compact" && "p-3",
          dragging ? "border-primary bg-primary/10" : "border-border hover:bg-accent/50",
        )}
      >
        <Upload className="size-6 text-muted-foreground" aria-hidden="true" />
        <p className="font-medium">{label}</p>
        {helperText ? (
          <p className="text-sm text-muted-foreground">{helperText}</p>
        ) : extensions.length > 0 ? (
          <div className="grid justify-items-center gap-1">
            <p className="text-sm text-muted-foreground">
              {t(extensions.length === 1 ? "dropZone.supportedFormat" : "dropZone.supportedFormats", { count: formatCount(extensions.length) })}
            </p>
            <div className="flex flex-wrap justify-center gap-1">
              {extensions.map((extension) => (
                <Badge key={extension} variant="outline" size="sm">
                  {extension}
                </Badge>
              ))}
            </div>
            {showLimit && <p className="text-xs text-muted-foreground">{t("dropZone.upTo", { max: maxFiles })}</p>}
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">
            {showLimit ? t("dropZone.allTypesMax", { max: maxFiles }) : t("dropZone.allTypes")}
          </p>
        )}
        {!hideSelectButton && variant !== "compact" && (
          <Button variant="outline" size="sm" onClick={(event) => (event.stopPropagation(), open())}>
            {single ? t("dropZone.selectFile") : t("dropZone.selectFiles")}
          </Button>
        )}
        {actions}
        <input
          ref={inputRef}
          type="file"
          hidden
          data-testid="file-drop-input"
          multiple={!single}
          accept={acceptedFileTypes.join(",") || undefined}
          onChange={(event) => {
            pick(event.target.files);
            event.target.value = "";
          }}
        />
      </div>
      {files.length > 0 && (
        <div className="grid gap-1 text-sm">
          <div className="flex items-center justify-between">
            <span>
              {t(files.length === 1 ? "dropZone.fileSelected" : "dropZone.filesSelected", { count: formatCount(files.length) })}
            </span>
            {files.length > COLLAPSED_COUNT && (
              <Button variant="link" size="xs" onClick={() => setShowAll((value) => !value)}>
                {showAll ? t("dropZone.hideSelected") : t("dropZone.showSelected")}
              </Button>
            )}
          </div>
          <ul className="grid gap-1">
            {listed.map((file, index) => (
              <li key={`${file.name}-${index}`} className="flex items-center gap-2 rounded-md bg-muted/50 px-2 py-1">
                <span className="ph-no-capture flex-1 truncate">{file.name}</span>
                {file.sizeLabel && <span className="text-xs text-muted-foreground">{file.sizeLabel}</span>}
                {onRemoveFile && (
                  <Button variant="ghost" size="icon-xs" aria-label={t("dropZone.remove", { name: file.name })} onClick={() => onRemoveFile(index)}>
                    <X />
                  </Button>
                )}
              </li>
            ))}
          </ul>
          {!showAll && rest > 0 && (
            <Button variant="link" size="xs" className="justify-self-start" onClick={() => setShowAll(true)}>
              {t(rest === 1 ? "dropZone.showMoreFile" : "dropZone.showMoreFiles", { count: formatCount(rest) })}
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
