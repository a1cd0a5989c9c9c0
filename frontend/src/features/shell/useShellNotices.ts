import { useCallback, useEffect, useState } from "react";
import { subscribeShellNotices, type ShellNotice } from "../../lib/notices";

const KEPT = 8;

/** The last notices raised on the bus, newest last, with a way to dismiss one. */
export function useShellNotices(): { notices: ShellNotice[]; dismiss: (id: number) => void } {
  const [notices, setNotices] = useState<ShellNotice[]>([]);
  useEffect(() => subscribeShellNotices((notice) => setNotices((current) => [...current, notice].slice(-KEPT))), []);
  const dismiss = useCallback((id: number) => setNotices((current) => current.filter((notice) => notice.id !== id)), []);
  return { notices, dismiss };
}
