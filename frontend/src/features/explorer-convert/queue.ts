import type { ExplorerConvertRequest } from "./request";

export const EXPLORER_COALESCE_MS = 2_000;

export interface ExplorerQueueItem {
  request: ExplorerConvertRequest;
  enqueuedAtMs: number;
}

function sameWork(a: ExplorerConvertRequest, b: ExplorerConvertRequest): boolean {
  return a.module === b.module && a.output.id === b.output.id && a.paths.length === b.paths.length && a.paths.every((path, index) => path === b.paths[index]);
}

/**
 * Convert requests waiting for their module, in arrival order. A request
 * whose id is already waiting is refused, and so is one asking for the same
 * work as a request queued within the last two seconds: a file manager that
 * fires its command twice for one click must not convert twice.
 */
export class ExplorerRequestQueue {
  private items: ExplorerQueueItem[] = [];

  enqueue(request: ExplorerConvertRequest, nowMs: number): boolean {
    if (this.items.some((item) => item.request.requestId === request.requestId)) return false;
    for (let index = this.items.length - 1; index >= 0; index--) {
      const item = this.items[index]!;
      if (nowMs - item.enqueuedAtMs > EXPLORER_COALESCE_MS) break;
      if (sameWork(item.request, request)) return false;
    }
    this.items.push({ request, enqueuedAtMs: nowMs });
    return true;
  }

  peek(): ExplorerQueueItem | undefined {
    return this.items[0];
  }

  shift(): ExplorerQueueItem | undefined {
    return this.items.shift();
  }

  /** Puts an item back at the front, where it was taken from. */
  unshift(item: ExplorerQueueItem): void {
    this.items.unshift(item);
  }

  /** The ids of the waiting requests, in order. */
  requestIds(): string[] {
    return this.items.map((item) => item.request.requestId);
  }

  get length(): number {
    return this.items.length;
  }

  clear(): void {
    this.items = [];
  }
}
