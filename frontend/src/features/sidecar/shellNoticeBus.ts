// The shell's notice bus, as far as the module-process hosts need it: stamped
// notices handed to every subscriber in order.

export type NoticeLevel = "info" | "warning" | "error";

export interface ShellNoticeInput {
  level: NoticeLevel;
  source: string;
  message: string;
  detail?: string;
}

export interface ShellNotice extends ShellNoticeInput {
  id: number;
  receivedAt: number;
}

type Listener = (notice: ShellNotice) => void;

const listeners = new Set<Listener>();
let nextId = 1;

export function pushShellNotice(input: ShellNoticeInput): ShellNotice {
  const notice: ShellNotice = { ...input, id: nextId++, receivedAt: Date.now() };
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
