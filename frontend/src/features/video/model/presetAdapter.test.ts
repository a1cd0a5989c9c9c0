import { describe, expect, it } from "vitest";
import { validatePreset } from "../../presets";
import { initialVideoState } from "../controller/state";
import { videoPresetApplication, videoPresetSettings } from "./presetAdapter";
import { DEFAULT_VIDEO_SETTINGS } from "./settings";
import { defaultVideoTarget, withContainerAndCodec } from "./targets";

const preset = (operation: string, settings: unknown) => ({ id: "user_1", name: "Web clips", description: "", revision: 1, operation, settings });

describe("video presets", () => {
  it("saves the wizard's own targets as a preset the validator accepts, and applies them back unchanged", () => {
    const start = initialVideoState(DEFAULT_VIDEO_SETTINGS);
    const targets = [start.outputTargets[0]!, withContainerAndCodec(defaultVideoTarget("t2", "webm", "vp9", "skip"), "webm", "vp9")];
    const settings = videoPresetSettings({ outputTargets: targets, preserveStructure: false });
    for (const operation of ["video.convert", "video.compress"]) {
      const checked = validatePreset(preset(operation, settings));
      expect(checked.ok ? "valid" : checked.error).toBe("valid");
    }
    expect(videoPresetApplication(settings)).toEqual({ outputTargets: targets, preserveStructure: false });
  });

  it("keeps no reference into the wizard's state", () => {
    const target = defaultVideoTarget("t1", "mp4", "h264");
    const settings = videoPresetSettings({ outputTargets: [target], preserveStructure: true });
    (settings.outputTargets as Array<{ label: string }>)[0]!.label = "changed";
    expect(target.label).not.toBe("changed");
  });
});
