import type { ModuleId } from "./protocol";

export interface SidecarFatalNotice {
  moduleId: ModuleId;
  message: string;
  detail?: string;
  receivedAt: number;
}

export type SidecarFatalNoticeInput = Omit<SidecarFatalNotice, "receivedAt"> & { receivedAt?: number };

type Listener = (notice: SidecarFatalNotice) => void;

const listeners = new Set<Listener>();

export function publishSidecarFatalNotice(input: SidecarFatalNoticeInput): void {
  const notice: SidecarFatalNotice = { ...input, receivedAt: input.receivedAt ?? Date.now() };
  for (const listener of [...listeners]) {
    try {
      listener(notice);
    } catch (error) {
      console.error("[notifications] fatal notice listener threw", error);
    }
  }
}

export function subscribeSidecarFatalNotices(listener: Listener): () => void {
  const entry: Listener = (notice) => listener(notice);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
