import { CircleAlert, Info, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useT } from "../i18n";
import { cn } from "../../lib/cn";

export interface DisplayNotice {
  id: string;
  level: string;
  source: string;
  message: string;
  detail?: string;
  receivedAt: number;
}

export const SHOWN_NOTICES = 4;
export const NOTICE_LIFETIME_MS = 12_000;

/** The newest four notices, oldest first. */
export function shownNotices(notices: readonly DisplayNotice[]): DisplayNotice[] {
  return [...notices].sort((a, b) => a.receivedAt - b.receivedAt).slice(-SHOWN_NOTICES);
}

const LEVEL_STYLE: Record<string, string> = {
  error: "border-destructive/50 bg-destructive/15",
  info: "border-info/50 bg-info/15",
  warning: "border-warning/50 bg-warning/15",
};

export function NoticeStack({ notices, onDismiss, now = Date.now }: { notices: readonly DisplayNotice[]; onDismiss: (id: string) => void; now?: () => number }) {
  const t = useT();
  const [openDetails, setOpenDetails] = useState<ReadonlySet<string>>(new Set());
  const shown = useMemo(() => shownNotices(notices), [notices]);
  const timed = useMemo(() => shown.filter((notice) => !openDetails.has(notice.id)), [shown, openDetails]);

  // Every shown notice with closed details leaves 12 s after it arrived; the
  // timers are re-armed whenever that set changes, and each deadline counts
  // from arrival, so a notice whose details close after its time is dismissed
  // at once.
  useEffect(() => {
    const timers = timed.map((notice) =>
      setTimeout(() => onDismiss(notice.id), Math.max(0, notice.receivedAt + NOTICE_LIFETIME_MS - now())),
    );
    return () => timers.forEach(clearTimeout);
  }, [timed, onDismiss, now]);

  const toggleDetails = (id: string) =>
    setOpenDetails((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <div aria-live="polite" data-slot="notice-stack" className="pointer-events-none fixed right-4 bottom-10 z-50 flex w-96 max-w-[calc(100vw-2rem)] flex-col gap-2">
      {shown.map((notice) => {
        const open = openDetails.has(notice.id);
        const Icon = notice.level === "error" ? CircleAlert : Info;
        return (
          <div
            key={notice.id}
            data-level={notice.level}
            className={cn("pointer-events-auto rounded-lg border p-3 text-sm shadow-sm backdrop-blur", LEVEL_STYLE[notice.level] ?? LEVEL_STYLE.warning)}
          >
            <div className="flex items-start gap-2">
              <Icon className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
              <p className="flex-1">
                [{notice.source}] {notice.message}
              </p>
              <button type="button" aria-label={t("common.dismiss")} onClick={() => onDismiss(notice.id)} className="rounded p-0.5 hover:bg-accent">
                <X className="size-4" />
              </button>
            </div>
            {notice.detail && (
              <div className="mt-1 pl-6">
                <button type="button" className="text-xs underline underline-offset-2" onClick={() => toggleDetails(notice.id)}>
                  {open ? t("common.hideDetails") : t("common.showDetails")}
                </button>
                {open && <pre className="ph-no-capture mt-1 max-h-40 overflow-auto text-xs whitespace-pre-wrap">{notice.detail}</pre>}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
