import type { FlowStore } from "./flowStore";

/** Carries on, in a new page, a run of a module's convert flow begun before a reload. */
export type RunResumer = (flow: FlowStore) => Promise<unknown>;
/** Loads a module's resumer on first use, so the module's code stays out of the first page load. */
export type RunResumerLoader = () => Promise<RunResumer>;

// The app hands each module's resumer over at start; the jobs feature only
// knows that a module has one, not which module's code it runs.
let resumers: ReadonlyMap<string, RunResumerLoader> = new Map();

export function registerRunResumers(byModule: Readonly<Record<string, RunResumerLoader>>): void {
  resumers = new Map(Object.entries(byModule));
}

/** The resumer of the flow "<moduleId>.convert"; a module without one starts its flows afresh. */
export function runResumer(moduleId: string): RunResumerLoader | undefined {
  return resumers.get(moduleId);
}
