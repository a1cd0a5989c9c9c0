import { describe, expect, it } from "vitest";
import type { TranslateFn } from "../../i18n";
import { translate } from "../../i18n/translate";
import {
  canGenerate,
  colourFromOpacity,
  colourFromPicker,
  generateLabel,
  isAcceptedSource,
  isIncomplete,
  isValidPadColor,
  opacityPercent,
  padNote,
  pickerRgb,
  progressLabel,
  progressPercent,
  warnsOfCancel,
  type GenerateInputs,
  type IconPreflight,
} from "./model";

const t: TranslateFn = (key, params) => translate("en", key, params);

describe("pad colour", () => {
  it.each([
    ["#ff000080", true, 128, 50, "#ff0000"],
    ["#FF0000", true, 255, 100, "#FF0000"],
    ["#00000000", true, 0, 0, "#000000"],
    ["#ff00", false, 0, 0, "#000000"],
    ["ff0000", false, 0, 0, "#000000"],
    ["#gg0000", false, 0, 0, "#000000"],
    ["#ff00000", false, 0, 0, "#000000"],
  ])("%s: valid %s, alpha %i, opacity %i%%, picker %s", (colour, valid, _alpha, opacity, picker) => {
    expect(isValidPadColor(colour)).toBe(valid);
    expect(opacityPercent(colour)).toBe(opacity);
    expect(pickerRgb(colour)).toBe(picker);
  });

  it("keeps the alpha when a colour is picked and writes plain RGB for an opaque one", () => {
    expect(colourFromPicker("#0000ff", "#ff000080")).toBe("#0000ff80");
    expect(colourFromPicker("#0000ff", "#ff0000")).toBe("#0000ff");
    expect(colourFromPicker("#0000ff", "#00000000")).toBe("#0000ff00");
  });

  it("writes the slider's alpha over the colour, or over black when the colour is invalid", () => {
    expect(colourFromOpacity(255, "#12abef")).toBe("#12abefff");
    expect(colourFromOpacity(5, "#12abef80")).toBe("#12abef05");
    expect(colourFromOpacity(128, "#zz")).toBe("#00000080");
  });

  it.each([
    ["#00000000", "Applied around a non-square image. Fully transparent."],
    ["#ff000080", "Applied around a non-square image. The checkerboard shows transparency."],
    ["#ff00", "Applied around a non-square image. Fully transparent. Enter #RRGGBB or #RRGGBBAA."],
  ])("the note for %s", (colour, note) => {
    expect(padNote(t, colour)).toBe(note);
  });
});

describe("source files", () => {
  it.each([
    ["/p/logo.PNG", true],
    ["/p/logo.svg", true],
    ["/p/scan.TIFF", true],
    ["/p/a.jpeg", true],
    ["/p/anim.gif", false],
    ["/p/logo.png.txt", false],
    ["/p/png", false],
    ["/p.png/readme", false],
  ])("%s accepted: %s", (path, accepted) => {
    expect(isAcceptedSource(path)).toBe(accepted);
  });
});

const smallSource: IconPreflight = {
  sourceWidth: 512,
  sourceHeight: 512,
  targets: [
    { target: "windows-ico", requestedSizes: [16, 32, 256], missingSizes: [] },
    { target: "macos-icns", requestedSizes: [16, 512, 1024], missingSizes: [1024] },
  ],
};

function inputs(patch: Partial<GenerateInputs> = {}): GenerateInputs {
  return {
    sourcePath: "/p/logo.png",
    outputDir: "/out",
    targets: ["windows-ico", "macos-icns"],
    status: "idle",
    padColor: "#00000000",
    currentPlanKey: "plan-a",
    preflight: { answer: { ...smallSource, targets: [smallSource.targets[0]!] }, planKey: "plan-a" },
    preflightBusy: false,
    partialAcknowledged: false,
    ...patch,
  };
}

describe("when Generate may run", () => {
  const partial = { answer: smallSource, planKey: "plan-a" };
  const nothingFits = {
    answer: { ...smallSource, targets: [{ target: "macos-icns", requestedSizes: [1024], missingSizes: [1024] }] },
    planKey: "plan-a",
  };
  it.each<[string, Partial<GenerateInputs>, boolean]>([
    ["everything fits", {}, true],
    ["no source", { sourcePath: "" }, false],
    ["a blank output folder", { outputDir: "  " }, false],
    ["no target", { targets: [] }, false],
    ["a run in progress", { status: "running" }, false],
    ["an invalid pad colour", { padColor: "#ff00" }, false],
    ["no preflight yet", { preflight: null }, false],
    ["a preflight made for another plan", { currentPlanKey: "plan-b" }, false],
    ["a newer preflight busy", { preflightBusy: true }, false],
    ["missing sizes not acknowledged", { preflight: partial }, false],
    ["missing sizes acknowledged", { preflight: partial, partialAcknowledged: true }, true],
    ["nothing can be made even when acknowledged", { preflight: nothingFits, partialAcknowledged: true }, false],
  ])("%s → %s", (_name, patch, expected) => {
    expect(canGenerate(inputs(patch))).toBe(expected);
  });

  it("labels the button by the selection and the last run", () => {
    expect(generateLabel(t, "idle", ["android"])).toBe("Generate Android icons");
    expect(generateLabel(t, "error", ["windows-ico", "ios", "web-pwa"])).toBe("Generate 3 platform icon sets");
    expect(generateLabel(t, "done", ["android"])).toBe("Generate again");
  });
});

describe("generation answers", () => {
  const outputs = (ids: string[]) => ids.map((target) => ({ target, path: `/out/${target}` }));
  it("counts a set as incomplete for missing sizes, warnings or targets left out", () => {
    const all = ["windows-ico", "macos-icns", "shell-bundle", "android", "ios", "web-favicon", "web-pwa"];
    expect(isIncomplete({ outputs: outputs(all), warnings: [] }, 7)).toBe(false);
    expect(isIncomplete({ outputs: outputs(all.slice(0, 5)), warnings: [] }, 7)).toBe(true);
    expect(isIncomplete({ outputs: outputs(["web-favicon", "web-favicon"]), warnings: [] }, 2)).toBe(true);
    expect(isIncomplete({ outputs: outputs(all), warnings: ["The 512 px size could not be stored."] }, 7)).toBe(true);
    const summary = [{ target: "ios", requestedSizes: [20, 1024], missingSizes: [1024] }];
    expect(isIncomplete({ outputs: outputs(["ios"]), warnings: [], sizeSummary: summary }, 1)).toBe(true);
  });

  it("recognises a cancel in either spelling", () => {
    expect(warnsOfCancel(["Canceled by user"])).toBe(true);
    expect(warnsOfCancel(["Generation cancelled by user."])).toBe(true);
    expect(warnsOfCancel(["Source too small"])).toBe(false);
  });

  it("shows progress as a percentage and a phase with the target's label", () => {
    expect(progressPercent({ phase: "writing-files", current: 1, total: 3 })).toBe(33);
    expect(progressPercent({ phase: "writing-files", current: 3, total: 0 })).toBe(0);
    expect(progressPercent(null)).toBe(0);
    expect(progressLabel(t, { phase: "writing-files", current: 1, total: 3, currentTarget: "macos-icns" })).toBe("writing files · macOS desktop");
    expect(progressLabel(t, { phase: "writing-files", current: 1, total: 3, currentTarget: "tv-os" })).toBe("writing files · tv-os");
    expect(progressLabel(t, { phase: "rendering-source", current: 0, total: 3 })).toBe("rendering source");
  });
});
