import type { ModuleManifest } from "../registry";

/** The short names of the modules that have a route with an active flow, in the order the modules are listed. */
export function busyModuleNames(modules: readonly Pick<ModuleManifest, "shortName" | "routes">[], activeRoutes: ReadonlySet<string>): string[] {
  return modules.filter((module) => module.routes.some((route) => activeRoutes.has(route.path))).map((module) => module.shortName);
}

export function jobsDetail(busyModuleNames: readonly string[], anyActive: boolean): string {
  if (!anyActive) return "No active jobs";
  return busyModuleNames.length > 0 ? `${busyModuleNames.join(" · ")} working` : "Jobs running";
}

export function StatusBar({ statusText, busyModuleNames, anyActive }: { statusText: string; busyModuleNames: readonly string[]; anyActive: boolean }) {
  return (
    <footer aria-label="Application status" data-slot="status-bar" className="flex h-7 shrink-0 items-center gap-4 border-t bg-glass-strong px-4 text-xs text-muted-foreground">
      <span className="truncate">{statusText}</span>
      <span className="ml-auto">{jobsDetail(busyModuleNames, anyActive)}</span>
      <span>{anyActive ? "Jobs running" : "Idle"}</span>
    </footer>
  );
}
