import { lazy, Suspense, useMemo, type ComponentType, type LazyExoticComponent } from "react";
import type { ModuleManifest, ModuleScreenProps } from "../registry";

// One lazily loaded screen per module, created once and kept for the page's
// life, so every route of a module reuses the same loaded code.
const screens = new Map<string, LazyExoticComponent<ComponentType<ModuleScreenProps>>>();

function screenFor(module: ModuleManifest): LazyExoticComponent<ComponentType<ModuleScreenProps>> {
  let screen = screens.get(module.id);
  if (!screen) {
    const loader = module.routes[0]!.component;
    screen = lazy(async () => ({ default: await loader() }));
    screens.set(module.id, screen);
  }
  return screen;
}

export function ModuleScreenHost({ module, path, navigate }: { module: ModuleManifest } & ModuleScreenProps) {
  const Screen = useMemo(() => screenFor(module), [module]);
  return (
    <Suspense fallback={<p className="p-6 text-sm text-muted-foreground">Loading…</p>}>
      <Screen path={path} navigate={navigate} />
    </Suspense>
  );
}
