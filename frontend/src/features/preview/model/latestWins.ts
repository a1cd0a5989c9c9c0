import { useCallback, useEffect, useRef, useState } from "react";

// Sample requests where only the newest value matters: while one request
// runs, further values replace each other in one waiting slot, and a value
// is committed only when its request succeeded and nothing newer waits.

export interface LatestWinsQueue<T> {
  enqueue: (value: T) => void;
  cancelQueued: () => void;
  /** True while a request loop runs. */
  isBusy: () => boolean;
}

export function createLatestWinsQueue<T>(options: {
  request: (value: T) => Promise<boolean>;
  onCommitted: (value: T) => void;
  onBusyChange?: (busy: boolean) => void;
}): LatestWinsQueue<T> {
  let pending: { value: T } | null = null;
  let running = false;
  let generation = 0;

  const setBusy = (busy: boolean) => {
    running = busy;
    options.onBusyChange?.(busy);
  };

  const loop = async (token: number) => {
    setBusy(true);
    try {
      while (pending && token === generation) {
        const { value } = pending;
        pending = null;
        let succeeded = false;
        try {
          succeeded = await options.request(value);
        } catch {
          succeeded = false;
        }
        if (token !== generation) return;
        if (succeeded && !pending) options.onCommitted(value);
      }
    } finally {
      if (token === generation) setBusy(false);
    }
  };

  return {
    enqueue(value) {
      pending = { value };
      if (!running) void loop(generation);
    },
    cancelQueued() {
      generation += 1;
      pending = null;
      if (running) setBusy(false);
    },
    isBusy: () => running,
  };
}

/** The queue as a hook: the latest `request` and `onCommitted` are used, and unmounting cancels. */
export function useLatestWinsPreviewRequest<T>(request: (value: T) => Promise<boolean>, onCommitted: (value: T) => void) {
  const requestRef = useRef(request);
  const committedRef = useRef(onCommitted);
  requestRef.current = request;
  committedRef.current = onCommitted;
  const [isQueuedPreviewing, setBusy] = useState(false);
  const [queue] = useState(() =>
    createLatestWinsQueue<T>({
      request: (value) => requestRef.current(value),
      onCommitted: (value) => committedRef.current(value),
      onBusyChange: setBusy,
    }),
  );
  useEffect(() => () => queue.cancelQueued(), [queue]);
  const enqueue = useCallback((value: T) => queue.enqueue(value), [queue]);
  const cancelQueued = useCallback(() => queue.cancelQueued(), [queue]);
  return { enqueue, cancelQueued, isQueuedPreviewing };
}
