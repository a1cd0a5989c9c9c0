// Frames of the module-process view of the scrubber: the first one is asked
// for at once, later ones once the position has rested for a moment. One
// request runs at a time; a newer position replaces the one waiting.

export const FRAME_SETTLE_MS = 90;

export interface FrameRequester {
  request(seconds: number): void;
  dispose(): void;
}

export function createFrameRequester(load: (seconds: number) => Promise<unknown>, settleMs = FRAME_SETTLE_MS): FrameRequester {
  let started = false;
  let running = false;
  let waiting: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const run = (seconds: number) => {
    running = true;
    void Promise.resolve()
      .then(() => load(seconds))
      .catch(() => {})
      .finally(() => {
        running = false;
        if (disposed || waiting === null) return;
        const next = waiting;
        waiting = null;
        run(next);
      });
  };

  const submit = (seconds: number) => {
    if (disposed) return;
    if (running) waiting = seconds;
    else run(seconds);
  };

  return {
    request(seconds) {
      if (disposed) return;
      if (!started) {
        started = true;
        submit(seconds);
        return;
      }
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        submit(seconds);
      }, settleMs);
    },
    dispose() {
      disposed = true;
      waiting = null;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** Loads items one after another, stopping when cancelled. */
export async function loadInTurn<T>(items: readonly T[], load: (item: T, index: number) => Promise<void>, cancelled: () => boolean): Promise<void> {
  for (let index = 0; index < items.length; index++) {
    if (cancelled()) return;
    await load(items[index]!, index).catch(() => {});
  }
}
