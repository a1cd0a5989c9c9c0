import { appWindow } from "../../platform/window";
import { setCloseHandler } from "./windowControls";

/**
 * Routes every request to close the main window to `onRequest`: the title
 * bar's close button, and the window manager's close (which the host turns
 * into the close-requested event and does not act on while a listener is
 * registered). Returns the function that undoes both.
 *
 * If the listener cannot be registered the host keeps closing the window on
 * its own, so the title bar goes back to asking the host as well: a window
 * whose review cannot run must still close.
 */
export function interceptCloseRequests(onRequest: () => void): () => void {
  let active = true;
  let unlisten: (() => Promise<void>) | undefined;
  const handler = (): void => {
    if (active) onRequest();
  };
  setCloseHandler(handler);
  appWindow.onCloseRequested(handler).then(
    (stop) => {
      if (active) unlisten = stop;
      else void stop().catch(() => {});
    },
    (error: unknown) => {
      console.error("[shell] failed to register window close listener", error);
      if (active) setCloseHandler(null);
    },
  );
  return () => {
    if (!active) return;
    active = false;
    setCloseHandler(null);
    void unlisten?.().catch(() => {});
  };
}
