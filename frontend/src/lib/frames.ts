// Scheduling that follows the display while the window is shown and does not
// stall while it is hidden: the web view stops animation frames for a hidden
// or minimised window, and work such as watch-folder conversions keeps
// running there.

export interface FrameOptions {
  /** Runs the callback after this long even when no frame came; none when undefined. */
  fallbackMs?: number;
  /** The delay used instead of a frame while the page is hidden. */
  hiddenMs: number;
}

function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

/**
 * Runs `callback` once at the next animation frame or after the fallback,
 * whichever comes first; while hidden (or without animation frames) after
 * `hiddenMs`. Returns the function that cancels it.
 */
export function scheduleFrame(callback: () => void, options: FrameOptions): () => void {
  let done = false;
  let frame: number | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = (): void => {
    if (done) return;
    done = true;
    if (frame !== undefined) cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
    callback();
  };
  if (pageHidden() || typeof requestAnimationFrame !== "function") {
    timer = setTimeout(run, options.hiddenMs);
  } else {
    frame = requestAnimationFrame(run);
    if (options.fallbackMs !== undefined) timer = setTimeout(run, options.fallbackMs);
  }
  return () => {
    done = true;
    if (frame !== undefined) cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

/**
 * Runs `callback` when the browser is idle (at most `idleTimeoutMs` later) or
 * after `timerMs`, whichever comes first; where idle callbacks do not exist,
 * at the next frame or after `timerMs`; where neither exists, at once after
 * the current task.
 */
export function scheduleIdle(callback: () => void, idleTimeoutMs: number, timerMs: number): void {
  let done = false;
  const run = (): void => {
    if (done) return;
    done = true;
    callback();
  };
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number })
    .requestIdleCallback;
  if (typeof idle === "function") {
    idle(run, { timeout: idleTimeoutMs });
    setTimeout(run, timerMs);
  } else if (typeof requestAnimationFrame === "function" && !pageHidden()) {
    requestAnimationFrame(run);
    setTimeout(run, timerMs);
  } else {
    setTimeout(run, 0);
  }
}
