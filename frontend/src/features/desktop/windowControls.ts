import { appWindow } from "../../platform/window";

type Operation = "minimize" | "maximize" | "close";

// Window operations fail silently for the user (a window manager may refuse
// them); the log keeps the reason.
function run(operation: Operation, call: () => Promise<void>): void {
  try {
    call().catch((error: unknown) => console.warn(`[shell] window ${operation} failed`, error));
  } catch (error) {
    console.warn(`[shell] window ${operation} unavailable`, error);
  }
}

type CloseHandler = () => void;
let closeHandler: CloseHandler | null = null;

/**
 * The close guard (the review of running jobs) registers itself here; until
 * one does, closing asks the host to close the window directly.
 */
export function setCloseHandler(handler: CloseHandler | null): void {
  closeHandler = handler;
}

export const windowControls = {
  minimize: () => run("minimize", () => appWindow.minimize()),
  toggleMaximize: () => run("maximize", () => appWindow.toggleMaximize()),
  close: () => (closeHandler ? closeHandler() : run("close", () => appWindow.close())),
  startDragging: () => {
    try {
      appWindow.startDragging().catch((error: unknown) => console.warn("[shell] startDragging failed", error));
    } catch (error) {
      console.warn("[shell] startDragging unavailable", error);
    }
  },
};
