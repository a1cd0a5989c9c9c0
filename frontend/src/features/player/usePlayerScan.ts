import { useCallback, useEffect, useSyncExternalStore } from "react";
import { readDir, readFirstBytes } from "../../platform/fs";
import { useFlowStore, type FlowStore } from "../jobs";
import { scanCancelledText } from "./model/addPaths";
import { playerKindOfFile } from "./model/kinds";
import { scanMediaFolders, type ScanStatus } from "./model/scan";

// The folder scan in the flow store "media.player", and the screen's step
// that adds what a finished or cancelled scan found.

export const SCAN_FAILED_TEXT = "Could not scan that folder. Try another folder.";

const scanFiles = {
  readDir: (path: string) => readDir(path),
  kindOf: (path: string) => playerKindOfFile(path, readFirstBytes),
};

export function useScanValue<T>(store: FlowStore, key: string, fallback: T): T {
  return useSyncExternalStore(
    (listener) => store.subscribe(key, listener),
    () => store.get<T>(key, fallback),
  );
}

export function usePlayerScan(addFound: (paths: readonly string[]) => Promise<unknown>, setNotice: (text: string) => void) {
  const store = useFlowStore("media.player");
  const status = useScanValue<ScanStatus>(store, "scanStatus", "idle");

  const start = useCallback((folders: readonly string[]) => void scanMediaFolders(folders, store, scanFiles), [store]);

  useEffect(() => {
    if (status !== "complete" && status !== "cancelled" && status !== "error") return;
    const found = store.get<string[]>("scanFoundPaths", []);
    const finish = () => store.setMany({ scanFoundPaths: [], scanCancelRequested: false, scanStatus: "idle" });
    if (status === "error") {
      setNotice(SCAN_FAILED_TEXT);
      finish();
      return;
    }
    // Marked first, so a second run of this step cannot add the same results again.
    store.setMany({ scanStatus: "idle" });
    void addFound(found).then(() => {
      if (status === "cancelled") setNotice(scanCancelledText(found.length));
      finish();
    });
  }, [status, store, addFound, setNotice]);

  return { status, scanning: status === "scanning", start };
}
