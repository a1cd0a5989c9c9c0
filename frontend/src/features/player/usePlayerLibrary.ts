import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { pushShellNotice } from "../../lib/notices";
import { localStore } from "../../platform/storage";
import { readFirstBytes } from "../../platform/fs";
import { localFileUrl } from "../../platform/localMedia";
import { extensionOf, isTransportStreamExtension, isTransportStreamFile } from "./model/kinds";
import { itemsForPaths } from "./model/addPaths";
import { loadLibrary, saveLibrary, type MediaLibraryItem } from "./model/library";

// The library as the screen holds it: loaded once, written back after every
// change, and checked again for transport streams the first time the screen
// shows in a run of the app.

export const LIBRARY_NOT_SAVED_TEXT = "Your media library is too large to save. It stays available until the app closes, but will not be there at the next start.";

const assetUrl = (path: string) => localFileUrl(path) ?? "";

export function usePlayerLibrary() {
  const [library, setLibrary] = useState<MediaLibraryItem[]>(() => loadLibrary(localStore()));
  const written = useRef(library);
  const warned = useRef(false);

  useEffect(() => {
    if (written.current === library) return;
    written.current = library;
    if (saveLibrary(localStore(), library)) {
      warned.current = false;
      return;
    }
    // The library stays in memory for this run; say once that it was not kept.
    if (warned.current) return;
    warned.current = true;
    pushShellNotice({ level: "warning", source: "player", message: LIBRARY_NOT_SAVED_TEXT });
  }, [library]);

  useEffect(() => {
    let stopped = false;
    const streams = written.current.filter((item) => item.kind === "video" && isTransportStreamExtension(extensionOf(item.path)));
    if (streams.length === 0) return;
    void (async () => {
      const failed = new Set<string>();
      for (const item of streams) if (!(await isTransportStreamFile(item.path, readFirstBytes))) failed.add(item.id);
      if (!stopped && failed.size > 0) setLibrary((current) => current.filter((item) => !failed.has(item.id)));
    })();
    return () => {
      stopped = true;
    };
  }, []);

  const byId = useMemo(() => new Map(library.map((item) => [item.id, item])), [library]);

  const libraryRef = useRef(library);
  libraryRef.current = library;
  /** Adds the media among `paths`; resolves with the items that were new. */
  const addPaths = useCallback(async (paths: readonly string[]) => {
    const result = await itemsForPaths(paths, libraryRef.current, readFirstBytes, assetUrl, Date.now());
    if (result.added.length > 0) {
      const added = result.added;
      setLibrary((current) => {
        const known = new Set(current.map((item) => item.id));
        return [...current, ...added.filter((item) => !known.has(item.id))];
      });
    }
    return result;
  }, []);

  return { library, setLibrary, byId, addPaths };
}
