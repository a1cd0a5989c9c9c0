const WINDOW_MS = 60_000;
const MAX_PER_WINDOW = 60;

interface Window {
  openedAt: number;
  count: number;
}

/** At most 60 events of one name per minute; the window opens with the first event. */
export class EventRateLimiter {
  private readonly windows = new Map<string, Window>();

  constructor(private readonly now: () => number = Date.now) {}

  allow(name: string): boolean {
    const time = this.now();
    let window = this.windows.get(name);
    if (!window || time - window.openedAt >= WINDOW_MS) {
      window = { openedAt: time, count: 0 };
      this.windows.set(name, window);
    }
    if (window.count >= MAX_PER_WINDOW) return false;
    window.count += 1;
    return true;
  }
}
