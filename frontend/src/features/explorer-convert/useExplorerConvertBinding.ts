import { useEffect } from "react";
import { explorerBindingRegistry, type ExplorerBindingRegistry } from "./bindingRegistry";
import type { ExplorerConvertBinding, ExplorerConvertModule } from "./types";

/** Keeps a wizard's binding registered while it is mounted, registering again whenever its functions change. */
export function useExplorerConvertBinding(
  module: ExplorerConvertModule,
  isBusy: ExplorerConvertBinding["isBusy"],
  start: ExplorerConvertBinding["start"],
  registry: ExplorerBindingRegistry = explorerBindingRegistry,
): void {
  useEffect(() => registry.register({ module, isBusy, start }), [module, isBusy, start, registry]);
}
