// Tells a run that is slow from one that has stalled. A run reports the
// step it is in; while it works, a count of what it has finished (files
// written, say) moves too. When neither has moved for the allowed time the
// run has stalled, and `stalled` settles with the step it stood in, so the
// caller can end the run there and say where it stopped.

export class RunWatch {
  /**
   * `name` prefixes the step lines on stderr; `progress()` answers the count
   * that moves while the run works (or null when there is none to watch).
   */
  constructor(name, { stallMs, progress = () => null, everyMs = 1000 }) {
    this.name = name;
    this.stallMs = stallMs;
    this.progress = progress;
    this.current = "starting";
    this.seen = null;
    this.movedAt = Date.now();
    this.stalled = new Promise((resolve) => (this.resolveStalled = resolve));
    this.timer = setInterval(() => this.check(), everyMs);
    // A run that ends some other way must not be kept waiting for the watch.
    this.timer.unref();
  }

  /** The run has moved on to `text`; printed on stderr as it happens. */
  step = (text) => {
    this.current = text;
    this.movedAt = Date.now();
    process.stderr.write(`${this.name}: ${text}\n`);
  };

  /** The step, with the count when there is one. */
  where() {
    const count = this.readProgress();
    return count === null ? this.current : `${this.current} (${count})`;
  }

  readProgress() {
    try {
      return this.progress();
    } catch {
      return null;
    }
  }

  check() {
    const now = Date.now();
    const count = this.readProgress();
    if (count !== null && count !== this.seen) {
      this.seen = count;
      this.movedAt = now;
    }
    if (now - this.movedAt >= this.stallMs) {
      this.stop();
      this.resolveStalled({ step: this.where(), stillMs: now - this.movedAt });
    }
  }

  stop() {
    clearInterval(this.timer);
  }
}
