export type NoticeLevel = "info" | "warning" | "error";

export interface ShellNoticeInput {
  level: NoticeLevel;
  source: string;
  message: string;
  detail?: string;
}

export interface ShellNotice extends ShellNoticeInput {
  /** Unique for the page's life, so two notices of the same millisecond stay apart. */
  id: number;
  receivedAt: number;
}

type Listener = (notice: ShellNotice) => void;

const listeners = new Set<Listener>();
let nextId = 1;
let clock: () => number = Date.now;

/** Stamps a notice and hands it to every listener in subscription order. */
export function pushShellNotice(input: ShellNoticeInput): ShellNotice {
  const notice: ShellNotice = { ...input, id: nextId++, receivedAt: clock() };
  for (const listener of [...listeners]) {
    try {
      listener(notice);
    } catch (error) {
      console.error("[notifications] listener threw", error);
    }
  }
  return notice;
}

export function subscribeShellNotices(listener: Listener): () => void {
  const entry: Listener = (notice) => listener(notice);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

/** Replaces the clock that stamps notices (tests only). */
export function setNoticeClockForTests(now: () => number): void {
  clock = now;
}
