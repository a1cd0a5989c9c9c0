import { DEV_SHELL_NAMESPACE, settingsStore, type SettingsStore } from "../../../platform/settingsStore";
import type { FlowId, FlowStore } from "../../jobs";
import { audioRunningStates, backgroundRunningStates } from "./runningPreset";
import { sampleStates } from "./sampleStates";

// Mock presets seed the flow stores with representative job states, so a
// developer can look at every screen's busy, finished and failed faces
// without a module process.

export const MOCK_PRESET_SETTING = "dev-mode.mock-preset";

export const MOCK_PRESETS = [
  { id: "off", label: "Off", description: "Use real app state." },
  { id: "empty", label: "Empty", description: "First-run state with no queued, running, or finished work." },
  { id: "happy-path", label: "Happy Path", description: "Completed jobs across products with clean results." },
  { id: "messy-folder", label: "Messy Folder", description: "Warnings, conflicts, skipped files, and pending review work." },
  { id: "running", label: "Running", description: "Plays Audio Convert from files through results, with Picture and Catalog still working." },
  { id: "failure", label: "Failure", description: "Failed jobs with retry-worthy messages and partial results." },
  { id: "large-5k", label: "5k Files", description: "Large-library counts at the low end of manual QA scale." },
  { id: "large-25k", label: "25k Files", description: "Large-library counts for heavier filter and progress checks." },
  { id: "large-100k", label: "100k Files", description: "Stress-scale counts without allocating 100k UI rows yet." },
] as const;

export type MockPresetId = (typeof MOCK_PRESETS)[number]["id"];

/** How often the "running" preset moves on by one step. */
export const RUNNING_TICK_MS = 280;

export type FlowStates = Partial<Record<FlowId, Record<string, unknown>>>;

export function isMockPresetId(value: unknown): value is MockPresetId {
  return MOCK_PRESETS.some((preset) => preset.id === value);
}

/** The chosen preset; "off" when none (or an unknown one) is stored, and always "off" outside developer builds. */
export function readMockPreset(devBuild: boolean, store: SettingsStore = settingsStore()): MockPresetId {
  if (!devBuild) return "off";
  const stored = store.get<unknown>(DEV_SHELL_NAMESPACE, MOCK_PRESET_SETTING, "off");
  return isMockPresetId(stored) ? stored : "off";
}

export function writeMockPreset(id: MockPresetId, store: SettingsStore = settingsStore()): void {
  store.set(DEV_SHELL_NAMESPACE, MOCK_PRESET_SETTING, id);
}

/** The sample states a preset writes; the "running" preset at the given step of its cycle. */
export function presetStates(id: MockPresetId, tick = 0): FlowStates {
  if (id === "running") return { "audio.convert": audioRunningStates(tick), ...backgroundRunningStates(tick) };
  return sampleStates(id);
}

/** Every key any preset writes, per flow: what applying a preset clears first. */
export function touchedKeys(): Map<FlowId, Set<string>> {
  const keys = new Map<FlowId, Set<string>>();
  const note = (states: FlowStates) => {
    for (const [flow, state] of Object.entries(states) as [FlowId, Record<string, unknown>][]) {
      const set = keys.get(flow) ?? new Set<string>();
      for (const key of Object.keys(state)) set.add(key);
      keys.set(flow, set);
    }
  };
  // Every step of the running cycle writes the same keys, so its first step names them all.
  for (const preset of MOCK_PRESETS) note(presetStates(preset.id));
  return keys;
}

/**
 * Applies a preset: every flow store is cleared of the keys presets touch
 * and reset, then (unless the preset is "off" or "empty") seeded with the
 * preset's sample states.
 */
export function applyMockPreset(id: MockPresetId, flows: readonly FlowId[], getStore: (id: FlowId) => FlowStore): void {
  const touched = touchedKeys();
  for (const flow of flows) {
    const store = getStore(flow);
    const keys = touched.get(flow);
    if (keys) store.setMany(Object.fromEntries([...keys].map((key) => [key, undefined])));
    store.reset();
  }
  if (id === "off" || id === "empty") return;
  writeStates(presetStates(id), getStore);
}

/** Moves the "running" preset on to the given step of its cycle. */
export function advanceRunningPreset(tick: number, getStore: (id: FlowId) => FlowStore): void {
  writeStates(presetStates("running", tick), getStore);
}

function writeStates(states: FlowStates, getStore: (id: FlowId) => FlowStore): void {
  for (const [flow, state] of Object.entries(states) as [FlowId, Record<string, unknown>][]) getStore(flow).setMany(state);
}
