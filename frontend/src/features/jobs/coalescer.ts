import { scheduleFrame } from "../../lib/frames";

export interface CoalescerOptions {
  /** Runs the apply after this long even when no frame came. */
  fallbackMs: number;
  /** The delay used while the page is hidden. */
  hiddenMs: number;
  /**
   * Applies at most once in this long: values that come sooner wait for the
   * first frame after it. Unset, every frame may apply.
   */
  minIntervalMs?: number;
}

/**
 * Holds the latest pending values and applies them at most once per frame
 * (or per `minIntervalMs`). While the window is hidden a short timer stands
 * in for the frame, and when the window becomes visible anything waiting is
 * applied at once.
 */
export class ProgressCoalescer<P extends object> {
  private pending: Partial<P> = {};
  private hasPending = false;
  private cancel: (() => void) | undefined;
  private nextApplyAt = 0;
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
    if (!this.cancel) this.schedule();
  }

  private schedule(): void {
    const wait = this.nextApplyAt - Date.now();
    if (wait <= 0) {
      this.cancel = scheduleFrame(() => this.flush(), this.options);
      return;
    }
    let frame: (() => void) | undefined;
    const timer = setTimeout(() => {
      frame = scheduleFrame(() => this.flush(), this.options);
    }, wait);
    this.cancel = () => {
      clearTimeout(timer);
      frame?.();
    };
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
    this.nextApplyAt = Date.now() + (this.options.minIntervalMs ?? 0);
    this.apply(values);
  }

  dispose(): void {
    this.flush();
    document.removeEventListener("visibilitychange", this.onVisible);
  }
}
