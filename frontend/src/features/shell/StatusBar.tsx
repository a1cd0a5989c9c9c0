import { useT, type TranslateFn } from "../i18n";
import type { ModuleManifest } from "../registry";

/** The short names of the modules that have a route with an active flow, in the order the modules are listed. */
export function busyModuleNames<M extends Pick<ModuleManifest, "shortName" | "routes">>(
  modules: readonly M[],
  activeRoutes: ReadonlySet<string>,
  nameOf: (module: M) => string = (module) => module.shortName,
): string[] {
  return modules.filter((module) => module.routes.some((route) => activeRoutes.has(route.path))).map(nameOf);
}

export function jobsDetail(t: TranslateFn, busyModuleNames: readonly string[], anyActive: boolean): string {
  if (!anyActive) return t("shell.noActiveJobs");
  return busyModuleNames.length > 0 ? t("shell.modulesWorking", { names: busyModuleNames.join(" · ") }) : t("shell.jobsRunning");
}

export function StatusBar({ statusText, busyModuleNames, anyActive }: { statusText: string; busyModuleNames: readonly string[]; anyActive: boolean }) {
  const t = useT();
  return (
    <footer aria-label={t("shell.status")} data-slot="status-bar" className="flex h-7 shrink-0 items-center gap-4 border-t bg-glass-strong px-4 text-xs text-muted-foreground">
      <span className="truncate">{statusText}</span>
      <span className="ml-auto">{jobsDetail(t, busyModuleNames, anyActive)}</span>
      <span>{anyActive ? t("shell.jobsRunning") : t("shell.idle")}</span>
    </footer>
  );
}
