import { useEffect, useRef } from "react";
import type { SourceEntry } from "../../../lib/paths";
import { isDesktopApp } from "../../../platform/bridge";
import { onDragDropEvent } from "../../../platform/dragDrop";
import { stat } from "../../../platform/fs";
import { classifyDroppedPaths } from "../model/sources";

/** Calls back with the classified entries of every desktop drop while the wizard is mounted. */
export function useDesktopDropPaths(onPaths: (entries: SourceEntry[]) => void, enabled = true): void {
  const callback = useRef(onPaths);
  callback.current = onPaths;
  useEffect(() => {
    if (!enabled || !isDesktopApp()) return;
    let stop: (() => Promise<void>) | undefined;
    let disposed = false;
    onDragDropEvent((event) => {
      if (event.type !== "drop" || event.paths.length === 0) return;
      void classifyDroppedPaths(event.paths, stat).then((entries) => callback.current(entries));
    }).then(
      (unlisten) => {
        if (disposed) void unlisten();
        else stop = unlisten;
      },
      (error) => console.warn("[convert] could not listen to file drops", error),
    );
    return () => {
      disposed = true;
      void stop?.();
    };
  }, [enabled]);
}
