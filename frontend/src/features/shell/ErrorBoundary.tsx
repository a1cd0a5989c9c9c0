import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "../../components/ui/button";
import { Card, CardDescription, CardPanel, CardTitle } from "../../components/ui/card";
import { useT } from "../i18n";

export interface BoundaryReport {
  error: unknown;
  routePath: string;
  componentStack: string;
}

interface Props {
  children: ReactNode;
  routePath?: string;
  onError?: (report: BoundaryReport) => void;
  fallback?: (reset: () => void, error: unknown) => ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string | undefined {
  if (error instanceof Error) return error.message || undefined;
  return typeof error === "string" && error ? error : undefined;
}

function DefaultFallback({ error, onRetry, onHome }: { error: unknown; onRetry: () => void; onHome: () => void }) {
  const t = useT();
  const message = messageOf(error);
  return (
    <div className="flex h-full items-center justify-center p-6">
      <Card role="alert" className="max-w-lg">
        <CardPanel className="grid gap-3 pt-4">
          <CardTitle>{t("error.title")}</CardTitle>
          <CardDescription>{t("error.body")}</CardDescription>
          {message && <pre className="ph-no-capture overflow-auto rounded-md bg-muted p-2 text-xs whitespace-pre-wrap">{message}</pre>}
          <div className="flex gap-2">
            <Button onClick={onRetry}>{t("common.tryAgain")}</Button>
            <Button variant="outline" onClick={onHome}>
              {t("common.goHome")}
            </Button>
          </div>
        </CardPanel>
      </Card>
    </div>
  );
}

/**
 * Replaces a screen that failed to render with a card. The card stays across
 * navigation until the user tries again or goes home, so a broken screen is
 * never silently re-entered.
 */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const routePath = this.props.routePath || window.location.pathname || "unknown";
    this.props.onError?.({ error, routePath, componentStack: info.componentStack ?? "" });
  }

  private readonly reset = () => this.setState({ error: null, failed: false });

  private readonly goHome = () => {
    this.reset();
    window.history.pushState({}, "", "/");
    window.dispatchEvent(new PopStateEvent("popstate"));
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    if (this.props.fallback) return this.props.fallback(this.reset, this.state.error);
    return <DefaultFallback error={this.state.error} onRetry={this.reset} onHome={this.goHome} />;
  }
}
