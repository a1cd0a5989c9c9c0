import { currentWindowLabel, invoke, listen, type UnlistenFn } from "./bridge";

// Typed client of the shell's window plugin for the window this page runs in.
// Every operation names the window by its label so the host can check it
// against the window that made the call.

function call(operation: string, extra: Record<string, unknown> = {}): Promise<void> {
  return invoke<void>(`plugin:window|${operation}`, { label: currentWindowLabel(), ...extra });
}

export const appWindow = {
  minimize: () => call("minimize"),
  toggleMaximize: () => call("toggle_maximize"),
  /** Asks to close; the host raises the close-requested event first. */
  close: () => call("close"),
  /** Closes without asking (after the close review has run). */
  destroy: () => call("destroy"),
  startDragging: () => call("start_dragging"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized", { label: currentWindowLabel() }),
  /** Sets the window icon from PNG bytes. */
  setIcon: (png: Uint8Array) => call("set_icon", { value: Array.from(png) }),
  onCloseRequested: (handler: () => void): Promise<UnlistenFn> =>
    listen("window-close-requested", () => handler(), { target: currentWindowLabel() }),
};

export type AppWindow = typeof appWindow;
