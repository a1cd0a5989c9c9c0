import { useEffect } from "react";
import { TooltipProvider } from "../components/ui/tooltip";
import { LocaleProvider } from "../features/i18n";
import { ErrorBoundary, Shell, type BoundaryReport } from "../features/shell";
import { ThemeProvider } from "../features/theme";
import { suppressContextMenu } from "./suppressContextMenu";

// Analytics reporting arrives with its own work; until then a boundary
// report goes to the console so it is not lost.
function reportBoundaryError(report: BoundaryReport): void {
  console.error("[shell] screen failed to render", report.routePath, report.error);
}

/** The providers in their composition order, outermost first, around the shell. */
export function App() {
  useEffect(() => suppressContextMenu(), []);
  return (
    <ErrorBoundary onError={reportBoundaryError}>
      <LocaleProvider>
        <ThemeProvider defaultMode="dark">
          <TooltipProvider>
            <Shell onBoundaryError={reportBoundaryError} />
          </TooltipProvider>
        </ThemeProvider>
      </LocaleProvider>
    </ErrorBoundary>
  );
}
