import "./composition";
import { lazy, Suspense, useEffect } from "react";
import { TooltipProvider } from "../components/ui/tooltip";
import { AiAssistantProvider } from "../features/ai-assistant";
import { reportAnalyticsExceptionOnce } from "../features/analytics";
import { ConvertModeSidebarProvider } from "../features/convert-wizard";
import { LocaleProvider } from "../features/i18n";
import { ErrorBoundary, Shell, type BoundaryReport } from "../features/shell";
import { JobsProvider } from "../features/jobs";
import { SidecarHostProvider } from "../features/sidecar";
import { ThemeProvider } from "../features/theme";
import { WatchdogProvider } from "../features/watchdog";
import { preloadSymbolFonts } from "../lib/symbolFonts";
import { suppressContextMenu } from "./suppressContextMenu";

// Test builds (VITE_NORVO_TEST_HOOKS=1) carry hooks for the end-to-end tests
// and benchmarks; in any other build the condition is false at build time and
// the hooks' code is left out of the bundle.
const TestHooks = import.meta.env.VITE_NORVO_TEST_HOOKS === "1" ? lazy(() => import("./testHooks/TestHooks")) : null;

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
  useEffect(() => preloadSymbolFonts(), []);
  return (
    <ErrorBoundary onError={reportBoundaryError}>
      <LocaleProvider>
        <ThemeProvider defaultMode="dark">
          <SidecarHostProvider>
            <JobsProvider>
              {TestHooks && (
                <Suspense fallback={null}>
                  <TestHooks />
                </Suspense>
              )}
              <WatchdogProvider>
                <AiAssistantProvider>
                  <ConvertModeSidebarProvider>
                    <TooltipProvider>
                      <Shell onBoundaryError={reportBoundaryError} />
                    </TooltipProvider>
                  </ConvertModeSidebarProvider>
                </AiAssistantProvider>
              </WatchdogProvider>
            </JobsProvider>
          </SidecarHostProvider>
        </ThemeProvider>
      </LocaleProvider>
    </ErrorBoundary>
  );
}
