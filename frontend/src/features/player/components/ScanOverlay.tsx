import { useCallback } from "react";
import { useBlockingThrobberWhile } from "../../../components/BlockingThrobber";
import { useFlowStore } from "../../jobs";
import { scanOverlayTexts, type ScanStatus } from "../model/scan";
import { counted } from "../model/time";
import { useScanValue } from "../usePlayerScan";

/** Blocks the window while a library scan runs, on whichever screen is open. */
export function PlayerScanOverlay() {
  const store = useFlowStore("media.player");
  const status = useScanValue<ScanStatus>(store, "scanStatus", "idle");
  const cancelRequested = useScanValue<boolean>(store, "scanCancelRequested", false);
  const visited = useScanValue<number>(store, "scanFoldersVisited", 0);
  const found = useScanValue<number>(store, "scanFilesFound", 0);
  const texts = scanOverlayTexts(cancelRequested, visited, found, counted);
  const cancel = useCallback(() => store.setMany({ scanCancelRequested: true }), [store]);
  useBlockingThrobberWhile(status === "scanning", {
    message: texts.message,
    detail: texts.detail,
    actionLabel: texts.actionLabel,
    actionDisabled: cancelRequested,
    onAction: cancel,
    blockWindow: true,
  });
  return null;
}
