import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { fileNameOfPath } from "../../../lib/mediaKind";
import { MediaPreview, type DecodedPreview } from "./MediaPreview";

// One picture at a time is shown in a docked preview beside a source list;
// a row's button docks its picture or, for the docked one, closes the dock.

export type ReadPictureThumbnail = (request: { path: string; maxSize: number }) => Promise<DecodedPreview>;

export const PICTURE_THUMBNAIL_SIZE = 480;

interface PicturePreviewContextValue {
  path: string | null;
  play: (path: string) => void;
  stop: () => void;
  readThumbnail?: ReadPictureThumbnail;
}

const PicturePreviewContext = createContext<PicturePreviewContextValue | null>(null);

export function usePicturePreview(): PicturePreviewContextValue {
  const value = useContext(PicturePreviewContext);
  if (!value) throw new Error("PicturePreviewProvider required");
  return value;
}

function thumbnailFallback(read: ReadPictureThumbnail | undefined) {
  return read ? (path: string) => read({ path, maxSize: PICTURE_THUMBNAIL_SIZE }) : undefined;
}

export interface PicturePreviewProviderProps {
  children: ReactNode;
  /** The picture module's thumbnail, used when the web view cannot show a file. */
  readThumbnail?: ReadPictureThumbnail;
}

export function PicturePreviewProvider({ children, readThumbnail }: PicturePreviewProviderProps) {
  const [path, setPath] = useState<string | null>(null);
  const play = useCallback((next: string) => setPath(next), []);
  const stop = useCallback(() => setPath(null), []);
  const value = useMemo(() => ({ path, play, stop, readThumbnail }), [path, play, stop, readThumbnail]);
  return (
    <PicturePreviewContext.Provider value={value}>
      {children}
      {path !== null && (
        <aside aria-label="Picture preview" data-slot="picture-preview-dock" className="grid gap-1 rounded-md border bg-card p-2">
          <div className="flex items-center justify-between gap-2 text-xs">
            <span className="truncate" title={path}>
              {fileNameOfPath(path)}
            </span>
            <Button size="xs" variant="ghost" aria-label="Close picture preview" onClick={stop}>
              Close
            </Button>
          </div>
          <MediaPreview key={path} path={path} kind="image" compact autoPlay sidecarFallback={thumbnailFallback(readThumbnail)} />
        </aside>
      )}
    </PicturePreviewContext.Provider>
  );
}

/** A row's button: docks the row's picture, or closes the dock when it shows this one. */
export function PicturePreviewButton({ path }: { path: string }) {
  const { path: docked, play, stop } = usePicturePreview();
  const active = docked === path;
  return (
    <Button size="xs" variant="outline" aria-label={active ? `Stop preview ${path}` : `Preview ${path}`} onClick={() => (active ? stop() : play(path))}>
      {active ? " Stop" : " Preview"}
    </Button>
  );
}

/** The row's picture opened in place instead of in the dock. */
export function InlinePicturePreview({ path }: { path: string }) {
  const { readThumbnail } = usePicturePreview();
  const [open, setOpen] = useState(false);
  return (
    <div className="grid gap-1">
      <Button size="xs" variant="outline" aria-label={open ? `Stop preview ${path}` : `Preview ${path}`} onClick={() => setOpen((value) => !value)}>
        {open ? " Stop" : " Preview"}
      </Button>
      {open && <MediaPreview path={path} kind="image" compact sidecarFallback={thumbnailFallback(readThumbnail)} />}
    </div>
  );
}
