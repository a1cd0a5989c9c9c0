import { localStore, type KeyValueStorage } from "../../../platform/storage";

// The wizard's step model: which step the flow is on, which steps the
// stepper shows for the chosen mode, and how the two map onto each other.

export type WizardStep = "setup-source" | "setup-output" | "review" | "confirm" | "progress" | "results";
export type ConvertMode = "simple" | "advanced";
export type StepperStepId = "source" | "output" | "review" | "done";

export interface StepperStep {
  id: StepperStepId;
  label: string;
}

export const CONVERT_MODE_STORAGE_KEY = "norvo-suite::convert-mode";

const STEP_LABEL_KEYS: Record<StepperStepId, string> = {
  source: "convert.step.source",
  output: "convert.step.output",
  review: "convert.step.review",
  done: "convert.step.done",
};

type Translate = (key: string, params?: Record<string, string | number>) => string;

export function convertStepsForMode(mode: ConvertMode, t: Translate): StepperStep[] {
  const ids: StepperStepId[] = mode === "advanced" ? ["source", "output", "review", "done"] : ["source", "output", "done"];
  return ids.map((id) => ({ id, label: t(STEP_LABEL_KEYS[id]) }));
}

function stepperStepOf(step: string): StepperStepId {
  switch (step) {
    case "setup-output":
      return "output";
    case "review":
    case "confirm":
      return "review";
    case "progress":
    case "results":
      return "done";
    default:
      return "source";
  }
}

/** The stepper position of a wizard step; a step the mode's stepper lacks counts as the first. */
export function convertStepIndex(step: string, mode: ConvertMode): number {
  const ids: StepperStepId[] = mode === "advanced" ? ["source", "output", "review", "done"] : ["source", "output", "done"];
  const index = ids.indexOf(stepperStepOf(step));
  return index < 0 ? 0 : index;
}

/** Simple mode has no review, so a wizard on it falls back to the Output step. */
export function redirectStepForMode(step: WizardStep, mode: ConvertMode): WizardStep {
  if (mode === "simple" && (step === "review" || step === "confirm")) return "setup-output";
  return step;
}

export function convertStepCaption(step: string, mode: ConvertMode, t: Translate): string {
  const steps = convertStepsForMode(mode, t);
  const index = convertStepIndex(step, mode);
  const label = step === "progress" ? t("convert.step.converting") : (steps[index]?.label ?? "");
  return t("convert.stepCaption", { current: index + 1, total: steps.length, label });
}

export function stepperPercent(activeIndex: number, count: number): number {
  if (count <= 0) return 0;
  const clamped = Math.min(Math.max(activeIndex, 0), count - 1);
  return Math.round((clamped / Math.max(1, count - 1)) * 100);
}

/** The stepper is an advanced-mode aid for the steps before a run. */
export function showsStepper(step: string, mode: ConvertMode): boolean {
  return mode === "advanced" && ["setup-source", "setup-output", "review", "confirm"].includes(step);
}

export function readConvertMode(storage: KeyValueStorage = localStore()): ConvertMode {
  try {
    return storage.getItem(CONVERT_MODE_STORAGE_KEY) === "advanced" ? "advanced" : "simple";
  } catch {
    return "simple";
  }
}

export function writeConvertMode(mode: ConvertMode, storage: KeyValueStorage = localStore()): void {
  try {
    storage.setItem(CONVERT_MODE_STORAGE_KEY, mode);
  } catch (error) {
    // The mode still applies for this session; only remembering it failed.
    console.warn("[convert] could not store the convert mode", error);
  }
}
