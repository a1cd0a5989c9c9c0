import type { ExplorerConvertBinding, ExplorerConvertModule } from "./types";

export const EXPLORER_BINDING_TIMEOUT_MS = 8_000;

export function bindingDidNotMountMessage(module: ExplorerConvertModule): string {
  return `Explorer convert controller for ${module} did not mount.`;
}

type Waiter = (binding: ExplorerConvertBinding) => void;

/**
 * One binding per module at a time. A wizard that mounts replaces whatever
 * was registered for its module; one that unmounts removes its binding only
 * if no newer wizard has taken its place, so a remount whose cleanup runs
 * late cannot leave the module without a binding.
 */
export class ExplorerBindingRegistry {
  private readonly bindings = new Map<ExplorerConvertModule, ExplorerConvertBinding>();
  private readonly waiters = new Map<ExplorerConvertModule, Set<Waiter>>();

  register(binding: ExplorerConvertBinding): () => void {
    this.bindings.set(binding.module, binding);
    const waiting = this.waiters.get(binding.module);
    if (waiting) {
      this.waiters.delete(binding.module);
      for (const waiter of waiting) waiter(binding);
    }
    return () => {
      if (this.bindings.get(binding.module) === binding) this.bindings.delete(binding.module);
    };
  }

  current(module: ExplorerConvertModule): ExplorerConvertBinding | undefined {
    return this.bindings.get(module);
  }

  /** The registered binding at once, else the first one registered within the time-out. */
  waitFor(module: ExplorerConvertModule, timeoutMs: number = EXPLORER_BINDING_TIMEOUT_MS): Promise<ExplorerConvertBinding> {
    const present = this.bindings.get(module);
    if (present) return Promise.resolve(present);
    return new Promise((resolve, reject) => {
      const waiting = this.waiters.get(module) ?? new Set<Waiter>();
      const waiter: Waiter = (binding) => {
        clearTimeout(timer);
        resolve(binding);
      };
      const timer = setTimeout(() => {
        waiting.delete(waiter);
        if (waiting.size === 0 && this.waiters.get(module) === waiting) this.waiters.delete(module);
        reject(new Error(bindingDidNotMountMessage(module)));
      }, timeoutMs);
      waiting.add(waiter);
      this.waiters.set(module, waiting);
    });
  }
}

/** The process-wide registry the wizards and the request dispatcher share. */
export const explorerBindingRegistry = new ExplorerBindingRegistry();

export function registerExplorerConvertBinding(binding: ExplorerConvertBinding, registry: ExplorerBindingRegistry = explorerBindingRegistry): () => void {
  return registry.register(binding);
}

export function waitForExplorerConvertBinding(
  module: ExplorerConvertModule,
  timeoutMs: number = EXPLORER_BINDING_TIMEOUT_MS,
  registry: ExplorerBindingRegistry = explorerBindingRegistry,
): Promise<ExplorerConvertBinding> {
  return registry.waitFor(module, timeoutMs);
}
