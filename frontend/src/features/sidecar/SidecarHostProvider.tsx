import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { subscribeSidecarFatalNotices, type SidecarFatalNotice } from "./fatalNotices";
import { subscribeShellNotices, type ShellNotice } from "../../lib/notices";

const KEPT = 8;

export interface SidecarHostValue {
  fatalErrors: SidecarFatalNotice[];
  dismissFatal: (receivedAt: number) => void;
  notifications: ShellNotice[];
  dismissNotification: (receivedAt: number) => void;
}

const SidecarHostContext = createContext<SidecarHostValue | null>(null);

function appendKept<T>(list: T[], item: T): T[] {
  const next = [...list, item];
  return next.length > KEPT ? next.slice(next.length - KEPT) : next;
}

/** Collects module-process failures and shell notices, the last eight of each, for the notice stack. */
export function SidecarHostProvider({ children }: { children: ReactNode }) {
  const [fatalErrors, setFatalErrors] = useState<SidecarFatalNotice[]>([]);
  const [notifications, setNotifications] = useState<ShellNotice[]>([]);

  useEffect(() => subscribeSidecarFatalNotices((notice) => setFatalErrors((list) => appendKept(list, notice))), []);
  useEffect(() => subscribeShellNotices((notice) => setNotifications((list) => appendKept(list, notice))), []);

  const dismissFatal = useCallback((receivedAt: number) => {
    setFatalErrors((list) => list.filter((notice) => notice.receivedAt !== receivedAt));
  }, []);
  const dismissNotification = useCallback((receivedAt: number) => {
    setNotifications((list) => list.filter((notice) => notice.receivedAt !== receivedAt));
  }, []);

  const value = useMemo(
    () => ({ fatalErrors, dismissFatal, notifications, dismissNotification }),
    [fatalErrors, dismissFatal, notifications, dismissNotification],
  );
  return <SidecarHostContext.Provider value={value}>{children}</SidecarHostContext.Provider>;
}

export function useSidecarHost(): SidecarHostValue {
  const value = useContext(SidecarHostContext);
  if (!value) throw new Error("useSidecarHost: missing SidecarHostProvider");
  return value;
}
