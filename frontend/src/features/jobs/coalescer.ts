import { scheduleFrame } from "../../lib/frames";

export interface CoalescerOptions {
  /** Runs the apply after this long even when no frame came. */
  fallbackMs: number;
  /** The delay used while the page is hidden. */
  hiddenMs: number;
}

/**
 * Holds the latest pending values and applies them at most once per frame.
 * While the window is hidden a short timer stands in for the frame, and when
 * the window becomes visible anything waiting is applied at once.
 */
export class ProgressCoalescer<P extends object> {
  private pending: Partial<P> = {};
  private hasPending = false;
  private cancel: (() => void) | undefined;
  private readonly onVisible = (): void => {
    if (document.visibilityState === "visible" && this.cancel) this.flush();
  };

  constructor(
    private readonly apply: (pending: Partial<P>) => void,
    private readonly options: CoalescerOptions,
  ) {
    document.addEventListener("visibilitychange", this.onVisible);
  }

  update(values: Partial<P>): void {
    this.pending = { ...this.pending, ...values };
    this.hasPending = true;
    this.cancel ??= scheduleFrame(() => this.flush(), this.options);
  }

  /** Changes the pending values in place (for queues that grow between frames). */
  mutate(change: (pending: Partial<P>) => Partial<P>): void {
    this.update(change(this.pending));
  }

  discard(): void {
    this.pending = {};
    this.hasPending = false;
    this.cancel?.();
    this.cancel = undefined;
  }

  flush(): void {
    this.cancel?.();
    this.cancel = undefined;
    if (!this.hasPending) return;
    const values = this.pending;
    this.pending = {};
    this.hasPending = false;
    this.apply(values);
  }

  dispose(): void {
    this.flush();
    document.removeEventListener("visibilitychange", this.onVisible);
  }
}
