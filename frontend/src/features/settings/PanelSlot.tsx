import { Component, lazy, Suspense, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { isDesktopApp } from "../../platform/bridge";
import type { PanelLoader } from "../registry";

// One lazy component per loader, made once: a panel's code loads on its first
// display and the loaded panel is reused for the life of the page.
const lazyPanels = new WeakMap<PanelLoader, LazyExoticComponent<ComponentType>>();

function lazyPanel(loader: PanelLoader): LazyExoticComponent<ComponentType> {
  let panel = lazyPanels.get(loader);
  if (!panel) {
    panel = lazy(() => loader().then((component) => ({ default: component })));
    lazyPanels.set(loader, panel);
  }
  return panel;
}

class PanelBoundary extends Component<{ name: string; fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    console.error(`[settings] ${this.props.name} panel failed`, error);
  }

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

export interface PanelTexts {
  loading: string;
  failedDesktop: string;
  failedBrowser: string;
}

/**
 * A settings panel behind its own loading text and error boundary: a panel
 * that cannot load or render shows its failure text in its place, and the
 * rest of the screen keeps working.
 */
export function PanelSlot({ name, loader, texts }: { name: string; loader: PanelLoader; texts: PanelTexts }) {
  const Panel = lazyPanel(loader);
  const failure = (
    <p role="alert" className="rounded-lg border border-warning/40 bg-warning/10 p-3 text-sm">
      {isDesktopApp() ? texts.failedDesktop : texts.failedBrowser}
    </p>
  );
  return (
    <PanelBoundary name={name} fallback={failure}>
      <Suspense fallback={<p className="text-sm text-muted-foreground">{texts.loading}</p>}>
        <Panel />
      </Suspense>
    </PanelBoundary>
  );
}
