import { Copy, Minus, Square, X } from "lucide-react";
import type { MouseEvent } from "react";
import { appVersion } from "../../platform/buildInfo";
import { cn } from "../../lib/cn";
import { useT } from "../i18n";
import { windowControls } from "../desktop";

export interface TitleBarProps {
  productName: string;
  pageTitle: string;
  jobsActive: boolean;
  cpuPercent?: number;
  maximized?: boolean;
}

function insideNoDrag(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("[data-no-drag]") !== null;
}

export function TitleBar({ productName, pageTitle, jobsActive, cpuPercent, maximized = false }: TitleBarProps) {
  // A press starts a window drag, except the second press of a double click
  // (which maximises instead) and presses on the window controls.
  const t = useT();
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail >= 2 || insideNoDrag(event.target)) return;
    windowControls.startDragging();
  };
  const onDoubleClick = (event: MouseEvent) => {
    if (insideNoDrag(event.target)) return;
    windowControls.toggleMaximize();
  };

  return (
    <header
      aria-label={t("shell.chrome")}
      data-slot="title-bar"
      onMouseDown={onMouseDown}
      onDoubleClick={onDoubleClick}
      className="flex h-10 shrink-0 items-center gap-3 border-b bg-glass-strong pl-4 text-sm select-none"
    >
      <span className="font-bold">{productName}</span>
      <span className="truncate text-muted-foreground">{pageTitle}</span>
      <span className="ml-auto text-xs text-muted-foreground" aria-label={t("shell.build", { version: appVersion })}>
        {t("shell.build", { version: `v${appVersion}` })}
      </span>
      <span className="flex items-center gap-1.5 text-xs" data-state={jobsActive ? "active" : "ready"}>
        <span className={cn("size-2 rounded-full", jobsActive ? "bg-warning" : "bg-success")} aria-hidden="true" />
        {jobsActive ? t("shell.jobsActive") : t("shell.ready")}
      </span>
      {cpuPercent !== undefined && <span className="text-xs tabular-nums text-muted-foreground">CPU {cpuPercent}%</span>}
      <div role="group" aria-label={t("shell.windowControls")} data-no-drag className="flex h-full items-stretch">
        <button type="button" aria-label={t("shell.minimize")} onClick={windowControls.minimize} className="flex w-11 items-center justify-center hover:bg-accent">
          <Minus className="size-4" />
        </button>
        <button type="button" aria-label={t("shell.maximize")} onClick={windowControls.toggleMaximize} className="flex w-11 items-center justify-center hover:bg-accent">
          {maximized ? <Copy className="size-3.5" /> : <Square className="size-3.5" />}
        </button>
        <button type="button" aria-label={t("shell.closeWindow")} onClick={windowControls.close} className="flex w-11 items-center justify-center hover:bg-destructive hover:text-destructive-foreground">
          <X className="size-4" />
        </button>
      </div>
    </header>
  );
}

/** The CPU figure of the title bar: the worker statistic rounded and clamped to 0..100. */
export function cpuFigure(totalCpuPct: unknown): number | undefined {
  return typeof totalCpuPct === "number" && Number.isFinite(totalCpuPct) ? Math.min(100, Math.max(0, Math.round(totalCpuPct))) : undefined;
}
