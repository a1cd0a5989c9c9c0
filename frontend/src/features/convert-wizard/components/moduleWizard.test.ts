import { describe, expect, it, vi } from "vitest";
import type { TranslateFn } from "../../i18n";
import { outputStepNav, sourceStepNav } from "./moduleWizard";

const t: TranslateFn = (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key);

function wizard(partial: { supported?: number; scanning?: boolean; mode?: "simple" | "advanced" } = {}) {
  return { t, supported: 3, scanning: false, mode: "advanced" as const, goTo: vi.fn(), ...partial };
}

describe("the source step's navigation", () => {
  it.each([
    ["a folder still scanning", { scanning: true }, 'convert.hint.scanning {"noun":"video"}', true],
    ["nothing supported yet", { supported: 0 }, 'convert.hint.addFile {"noun":"video"}', true],
    ["supported files listed", {}, undefined, false],
  ] as const)("with %s", (_, state, hint, disabled) => {
    const nav = sourceStepNav(wizard(state), { noun: "video" });
    expect(nav.hint).toBe(hint);
    expect(nav.next?.disabled).toBe(disabled);
  });

  it("goes on to the output, and offers home only when asked", () => {
    const w = wizard();
    const nav = sourceStepNav(w, { noun: "video" });
    expect(nav.back).toBeUndefined();
    nav.next?.onClick?.();
    expect(w.goTo).toHaveBeenCalledWith("setup-output");
    const home = vi.fn();
    sourceStepNav(w, { noun: "video", goHome: home }).back?.onClick?.();
    expect(home).toHaveBeenCalled();
  });
});

describe("the output step's navigation", () => {
  const base = { noun: "video", nouns: "videos", outputDir: "/out", preparing: false, preparingDetail: "Planning.", prepare: () => {} };

  it.each([
    ["ready", {}, undefined, false],
    ["no folder", { outputDir: "  " }, "convert.hint.folder", true],
    ["a problem with the settings", { problem: "Set a width.", outputDir: "" }, "Set a width.", true],
    ["nothing chosen to write", { blocked: true }, undefined, true],
    ["a plan being made", { preparing: true }, undefined, true],
  ] as const)("when %s", (_, input, hint, disabled) => {
    const nav = outputStepNav(wizard(), { ...base, ...input });
    expect(nav.hint).toBe(hint);
    expect(nav.next?.disabled).toBe(disabled);
  });

  it("runs in one click in simple mode and opens the Review in advanced mode", () => {
    const prepare = vi.fn();
    const simple = outputStepNav(wizard({ mode: "simple", supported: 2 }), { ...base, prepare });
    expect(simple.next?.label).toBe('convert.convertCount {"count":"2","noun":"videos"}');
    simple.next?.onClick?.();
    const advanced = outputStepNav(wizard(), { ...base, prepare });
    expect(advanced.next?.label).toBe("convert.step.review");
    advanced.next?.onClick?.();
    expect(prepare.mock.calls).toEqual([[true], [false]]);
    const w = wizard();
    outputStepNav(w, base).back?.onClick?.();
    expect(w.goTo).toHaveBeenCalledWith("setup-source");
  });
});
