import { createContext, useCallback, useContext, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { Button } from "./ui/button";

export interface BlockingThrobberOptions {
  message?: string;
  detail?: string;
  /** 0 to 100; anything else shows an endless animation. */
  progress?: number;
  actionLabel?: string;
  actionDisabled?: boolean;
  onAction?: () => void;
  blockWindow?: boolean;
}

interface Registry {
  register: (id: string, options: BlockingThrobberOptions) => void;
  update: (id: string, options: BlockingThrobberOptions) => void;
  unregister: (id: string) => void;
}

const ThrobberContext = createContext<Registry | null>(null);
const IMPERATIVE_ID = "__blocking-throbber-imperative__";
const REMOVE_DELAY_MS = 150;
const ARC_DEGREES = 332;

interface Entry {
  id: string;
  options: BlockingThrobberOptions;
}

/**
 * Blocks its area (or the window) while work runs. Several parts of a screen
 * may ask at once; the most recent request is shown, and when it ends the
 * one before it shows again.
 */
export function BlockingThrobberProvider({ children, className }: { children: ReactNode; className?: string }) {
  const [entries, setEntries] = useState<Entry[]>([]);

  const register = useCallback((id: string, options: BlockingThrobberOptions) => {
    setEntries((current) => {
      const index = current.findIndex((entry) => entry.id === id);
      if (index < 0) return [...current, { id, options }];
      const next = current.slice();
      next[index] = { id, options };
      return next;
    });
  }, []);
  const update = useCallback((id: string, options: BlockingThrobberOptions) => {
    setEntries((current) => (current.some((entry) => entry.id === id) ? current.map((entry) => (entry.id === id ? { id, options } : entry)) : current));
  }, []);
  const unregister = useCallback((id: string) => {
    setEntries((current) => current.filter((entry) => entry.id !== id));
  }, []);

  const registry = useMemo(() => ({ register, update, unregister }), [register, update, unregister]);
  const shown = entries.at(-1)?.options ?? null;

  return (
    <ThrobberContext.Provider value={registry}>
      <div className={cn("relative", className)}>
        {children}
        <ThrobberOverlay options={shown} />
      </div>
    </ThrobberContext.Provider>
  );
}

function ThrobberOverlay({ options }: { options: BlockingThrobberOptions | null }) {
  const [rendered, setRendered] = useState<BlockingThrobberOptions | null>(options);
  const [visible, setVisible] = useState(false);
  const titleId = useId();

  useEffect(() => {
    if (options) {
      setRendered(options);
      const frame = requestAnimationFrame(() => setVisible(true));
      return () => cancelAnimationFrame(frame);
    }
    setVisible(false);
    const timer = setTimeout(() => setRendered(null), REMOVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [options]);

  if (!rendered) return null;
  const message = rendered.message || "Working…";
  const finite = typeof rendered.progress === "number" && Number.isFinite(rendered.progress);
  const percent = finite ? Math.min(100, Math.max(0, rendered.progress!)) : 0;
  const radius = 26;
  const circumference = 2 * Math.PI * radius;
  const arc = (circumference * ARC_DEGREES) / 360;

  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={titleId}
      data-slot="blocking-throbber"
      data-visible={visible || undefined}
      className={cn(
        "z-40 flex items-center justify-center bg-background/70 backdrop-blur-sm transition-opacity duration-150",
        rendered.blockWindow ? "fixed inset-0" : "absolute inset-0",
        visible ? "opacity-100" : "opacity-0",
      )}
    >
      <div className="flex max-w-sm flex-col items-center gap-3 rounded-xl border bg-popover p-6 text-center shadow-sm">
        <svg viewBox="0 0 64 64" className={cn("size-16 -rotate-[256deg]", !finite && "animate-spin")} aria-hidden="true">
          <circle cx="32" cy="32" r={radius} fill="none" strokeWidth="5" className="stroke-muted" strokeDasharray={`${arc} ${circumference}`} strokeLinecap="round" />
          <circle
            cx="32"
            cy="32"
            r={radius}
            fill="none"
            strokeWidth="5"
            className="stroke-primary transition-[stroke-dasharray]"
            strokeDasharray={`${finite ? (arc * percent) / 100 : arc / 4} ${circumference}`}
            strokeLinecap="round"
          />
        </svg>
        <p id={titleId} className="font-medium">
          {message}
        </p>
        {finite && <p className="text-sm tabular-nums text-muted-foreground">{Math.round(percent)}%</p>}
        {rendered.detail && <p className="text-sm text-muted-foreground">{rendered.detail}</p>}
        {rendered.actionLabel && rendered.onAction && (
          <Button variant="outline" size="sm" disabled={rendered.actionDisabled} onClick={rendered.onAction}>
            {rendered.actionLabel}
          </Button>
        )}
      </div>
    </div>
  );
}

export function useBlockingThrobber(): {
  show: (options?: BlockingThrobberOptions) => void;
  update: (options: BlockingThrobberOptions) => void;
  hide: () => void;
} {
  const registry = useContext(ThrobberContext);
  if (!registry) throw new Error("useBlockingThrobber: missing BlockingThrobberProvider");
  return useMemo(
    () => ({
      show: (options: BlockingThrobberOptions = {}) => registry.register(IMPERATIVE_ID, options),
      update: (options: BlockingThrobberOptions) => registry.update(IMPERATIVE_ID, options),
      hide: () => registry.unregister(IMPERATIVE_ID),
    }),
    [registry],
  );
}

/** Shows the throbber with these options for as long as the condition holds. */
export function useBlockingThrobberWhile(active: boolean, options: BlockingThrobberOptions = {}): void {
  const registry = useContext(ThrobberContext);
  if (!registry) throw new Error("useBlockingThrobberWhile: missing BlockingThrobberProvider");
  const id = useId();
  const registered = useRef(false);
  const { message, detail, progress, actionLabel, actionDisabled, onAction, blockWindow } = options;

  useEffect(() => {
    if (!active) return;
    registry.register(id, { message, detail, progress, actionLabel, actionDisabled, onAction, blockWindow });
    registered.current = true;
  }, [active, registry, id, message, detail, progress, actionLabel, actionDisabled, onAction, blockWindow]);

  useEffect(() => {
    if (active) return;
    if (registered.current) registry.unregister(id);
    registered.current = false;
  }, [active, registry, id]);

  useEffect(() => () => registry.unregister(id), [registry, id]);
}
