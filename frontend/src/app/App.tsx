import { useEffect } from "react";
import { TooltipProvider } from "../components/ui/tooltip";
import { reportAnalyticsExceptionOnce } from "../features/analytics";
import { LocaleProvider } from "../features/i18n";
import { ErrorBoundary, Shell, type BoundaryReport } from "../features/shell";
import { JobsProvider } from "../features/jobs";
import { SidecarHostProvider } from "../features/sidecar";
import { ThemeProvider } from "../features/theme";
import { suppressContextMenu } from "./suppressContextMenu";

function reportBoundaryError(report: BoundaryReport): void {
  console.error("[shell] screen failed to render", report.routePath, report.error);
  reportAnalyticsExceptionOnce(report.error, {
    source: "error_boundary",
    route_path: report.routePath,
    componentStack: report.componentStack,
  });
}

/** The providers in their composition order, outermost first, around the shell. */
export function App() {
  useEffect(() => suppressContextMenu(), []);
  return (
    <ErrorBoundary onError={reportBoundaryError}>
      <LocaleProvider>
        <ThemeProvider defaultMode="dark">
          <SidecarHostProvider>
            <JobsProvider>
              <TooltipProvider>
                <Shell onBoundaryError={reportBoundaryError} />
              </TooltipProvider>
            </JobsProvider>
          </SidecarHostProvider>
        </ThemeProvider>
      </LocaleProvider>
    </ErrorBoundary>
  );
}
