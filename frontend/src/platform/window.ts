import { currentWindowLabel, invoke, listen, type UnlistenFn } from "./bridge";

// Typed client of the shell's window plugin for the window this page runs in.
// Every operation names the window by its label so the host can check it
// against the window that made the call.

/** Physical pixels. */
export interface WindowSize {
  width: number;
  height: number;
}

/** Physical pixels from the top-left corner of the virtual screen. */
export interface WindowPosition {
  x: number;
  y: number;
}

export interface MonitorInfo {
  name: string;
  position: WindowPosition;
  size: WindowSize;
  /** The part of the monitor not taken by panels and docks. */
  workArea: { position: WindowPosition; size: WindowSize };
  scaleFactor: number;
}

function call(operation: string, extra: Record<string, unknown> = {}): Promise<void> {
  return invoke<void>(`plugin:window|${operation}`, { label: currentWindowLabel(), ...extra });
}

function query<T>(operation: string): Promise<T> {
  return invoke<T>(`plugin:window|${operation}`, { label: currentWindowLabel() });
}

export const appWindow = {
  minimize: () => call("minimize"),
  toggleMaximize: () => call("toggle_maximize"),
  /** Asks to close; the host raises the close-requested event first. */
  close: () => call("close"),
  /** Closes without asking (after the close review has run). */
  destroy: () => call("destroy"),
  /** Moves the window with the pointer; call it from a primary-button press. */
  startDragging: () => call("start_dragging"),
  isMaximized: () => query<boolean>("is_maximized"),
  isMinimized: () => query<boolean>("is_minimized"),
  /** Sets the window icon from PNG bytes. */
  setIcon: (png: Uint8Array) => call("set_icon", { value: Array.from(png) }),
  innerSize: () => query<WindowSize>("inner_size"),
  outerSize: () => query<WindowSize>("outer_size"),
  innerPosition: () => query<WindowPosition>("inner_position"),
  outerPosition: () => query<WindowPosition>("outer_position"),
  scaleFactor: () => query<number>("scale_factor"),
  /** The monitor the window is on, or null when the desktop names none. */
  currentMonitor: () => query<MonitorInfo | null>("current_monitor"),
  /**
   * Reviews close requests: while a handler is registered, a close request
   * only raises this event and the window stays open until `destroy`.
   */
  onCloseRequested: (handler: () => void): Promise<UnlistenFn> =>
    listen("window-close-requested", () => handler(), { target: currentWindowLabel() }),
};

export type AppWindow = typeof appWindow;
