import { describe, expect, it } from "vitest";
import { DEV_SHELL_NAMESPACE, SettingsStore } from "../../../platform/settingsStore";
import { buildJobSummaryRows, collectFlowStores, FLOW_IDS, FlowStore, type FlowId } from "../../jobs";
import { ModuleRegistry } from "../../registry";
import { advanceRunningPreset, applyMockPreset, MOCK_PRESET_SETTING, MOCK_PRESETS, readMockPreset, writeMockPreset } from "./presets";
import { RUNNING_CYCLE_TICKS, runningAudioStep } from "./runningPreset";
// The modules as the app hands them to the registry at start.
import "../../../app/composition";

function flowStores() {
  const stores = new Map<FlowId, FlowStore>(FLOW_IDS.map((id) => [id, new FlowStore()]));
  return { stores, get: (id: FlowId) => stores.get(id)! };
}

function memoryStorage() {
  const values = new Map<string, string>();
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
  };
}

describe("mock presets", () => {
  it("are read only in developer builds, from the developer namespace, unknown values reading as off", () => {
    const store = new SettingsStore({ storage: memoryStorage() });
    expect(readMockPreset(true, store)).toBe("off");
    writeMockPreset("running", store);
    expect(store.get(DEV_SHELL_NAMESPACE, MOCK_PRESET_SETTING, null)).toBe("running");
    expect(readMockPreset(true, store)).toBe("running");
    expect(readMockPreset(false, store)).toBe("off");
    store.set(DEV_SHELL_NAMESPACE, MOCK_PRESET_SETTING, "huge");
    expect(readMockPreset(true, store)).toBe("off");
  });

  it("applying one resets every flow, then seeds the preset's states; off and empty seed nothing", () => {
    const { stores, get } = flowStores();
    get("audio.convert").setMany({ step: "review", someScreenValue: 3 });
    get("watchdog").set("jobs", [{ status: "running" }]);

    applyMockPreset("happy-path", FLOW_IDS, get);
    expect(get("audio.convert").has("someScreenValue")).toBe(false);
    expect(get("audio.convert").get("step", null)).toBe("results");
    expect(get("watchdog").has("jobs")).toBe(false);

    for (const id of ["off", "empty"] as const) {
      applyMockPreset("failure", FLOW_IDS, get);
      applyMockPreset(id, FLOW_IDS, get);
      for (const [flow, store] of stores) expect(store.exportSnapshot(["step", "runResult", "lastRunSummary", "runtimeError", "error", "isScanning"]), `${id}: ${flow}`).toEqual({});
    }
  });

  it.each(MOCK_PRESETS.filter((preset) => preset.id !== "off" && preset.id !== "empty").map((preset) => preset.id))("%s gives the jobs list something to show", (id) => {
    const { get } = flowStores();
    applyMockPreset(id, FLOW_IDS, get);
    const rows = buildJobSummaryRows(collectFlowStores(get), ModuleRegistry.modules);
    expect(rows.current.length + rows.pending.length + rows.past.length).toBeGreaterThan(0);
  });

  it("running plays Audio Convert from its sources through progress to results while Pictures and the catalog keep working", () => {
    const { get } = flowStores();
    applyMockPreset("running", FLOW_IDS, get);
    const audio = get("audio.convert");
    const steps: string[] = [];
    const done: number[] = [];
    for (let tick = 0; tick < RUNNING_CYCLE_TICKS; tick += 1) {
      advanceRunningPreset(tick, get);
      const step = audio.get<string>("step", "");
      if (steps.at(-1) !== step) steps.push(step);
      if (step === "progress") done.push(audio.get<number>("progressIndex", -1));
      expect(get("pictures.convert").get("step", null)).toBe("progress");
      expect(get("cleanup").get("isScanning", false)).toBe(true);
    }
    expect(steps).toEqual(["setup-source", "setup-output", "review", "progress", "results"]);
    expect(done).toEqual([...done].sort((a, b) => a - b));
    expect(done.at(-1)).toBe(audio.get<unknown[]>("reviewRows", []).length);
    expect(audio.get<{ summary: { completedCount: number } }>("runResult", { summary: { completedCount: 0 } }).summary.completedCount).toBe(12);
    // The cycle starts again, and the results of the last round are gone.
    advanceRunningPreset(RUNNING_CYCLE_TICKS, get);
    expect(audio.get("step", null)).toBe("setup-source");
    expect(audio.get("runResult", "kept")).toBeNull();
    expect(runningAudioStep(-1)).toBe("results");
  });
});
