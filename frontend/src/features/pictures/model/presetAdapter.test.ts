import { describe, expect, it } from "vitest";
import { validatePreset } from "../../presets";
import { picturePresetApplication, picturePresetSettings, WEB_FIXED_SENTENCE, webPresetSettings, type PicturePresetSource } from "./presetAdapter";

const preset = (operation: string, settings: unknown) => ({ id: "user_1", name: "Photos", description: "", revision: 1, operation, settings });

const source: PicturePresetSource = {
  outputFormats: ["avif"],
  encodingByFormat: { avif: { preset: "custom", qualityValue: 42, lossless: false }, png: { preset: "lossless", qualityValue: 9, lossless: true } },
  encoding: { preset: "custom", qualityValue: 42, lossless: false },
  resize: { mode: "fit", width: 1600, height: 1200, noUpscale: true },
  metadata: "strip-all",
  preserveStructure: false,
  conflict: "rename",
};

describe("picture presets", () => {
  it("saves the wizard's settings as a preset every picture tool accepts, and applies them back", () => {
    const settings = picturePresetSettings(source);
    for (const operation of ["pictures.convert", "pictures.compress"]) {
      const checked = validatePreset(preset(operation, settings));
      expect(checked.ok ? "valid" : checked.error).toBe("valid");
    }
    expect(picturePresetApplication("convert", settings)).toEqual({
      outputFormats: ["avif"],
      encodingByFormat: source.encodingByFormat,
      resize: source.resize,
      metadata: "strip-all",
      preserveStructure: false,
    });
  });

  it("keeps every format a preset names, in its order", () => {
    const settings = picturePresetSettings({ ...source, outputFormats: ["webp", "jpeg", "avif"] });
    expect(settings.outputFormats).toEqual(["webp", "jpeg", "avif"]);
    expect(picturePresetApplication("convert", settings).outputFormats).toEqual(["webp", "jpeg", "avif"]);
  });

  it("lets Optimize for Web take only its fixed recipe", () => {
    const web = webPresetSettings();
    const checked = validatePreset(preset("pictures.optimize-web", web));
    expect(checked.ok ? "valid" : checked.error).toBe("valid");
    expect(picturePresetApplication("optimize-web", web).outputFormats).toEqual(["webp"]);
    // Keys in another order are the same recipe.
    const reordered = JSON.parse(JSON.stringify({ advanced: web.advanced, outputFormats: web.outputFormats })) as typeof web;
    expect(() => picturePresetApplication("optimize-web", reordered)).not.toThrow();
    expect(() => picturePresetApplication("optimize-web", picturePresetSettings(source))).toThrow(WEB_FIXED_SENTENCE);
  });
});
