import { describe, expect, it } from "vitest";
import { FlowStore } from "../../jobs";
import { ModuleLockQueue } from "../../sidecar";
import { validatePreset } from "../../presets";
import { AudioConvertController } from "../controller/AudioConvertController";
import { DEFAULT_AUDIO_CONVERT_SETTINGS } from "./convertSettings";
import {
  audioPresetApplication,
  audioPresetSettings,
  workflowSettingsPatch,
} from "./presetAdapter";

const soundfonts = [
  { id: "gm", path: "/sf/gm.sf2", name: "GM", source: "user" as const },
];

function controller() {
  return new AudioConvertController({
    store: new FlowStore(),
    operation: "convert",
    lockQueue: new ModuleLockQueue(),
    getClient: () => null,
    getSettings: () => DEFAULT_AUDIO_CONVERT_SETTINGS,
    yieldToIdle: () => Promise.resolve(),
  });
}

describe("audio presets", () => {
  it("saves the wizard's settings as a preset the validator accepts", () => {
    const c = controller();
    const settings = audioPresetSettings(
      c.presetSource(),
      { ...DEFAULT_AUDIO_CONVERT_SETTINGS, defaultOutputDir: "/home/me/out" },
      "advanced",
      true,
    );
    const checked = validatePreset({
      id: "user_x",
      name: "Mine",
      description: "",
      revision: 1,
      operation: "audio.convert",
      settings,
    });
    expect(checked.ok ? "" : checked.error).toBe("");
    // The output folder is a path and never travels in a preset.
    expect(JSON.stringify(settings)).not.toContain("/home/me/out");
    expect(settings.workflow).toMatchObject({
      mode: "advanced",
      dryRun: true,
      convertWorkerCpuPercent: 100,
    });
  });

  it("applies a preset: output settings, workflow, cleared overrides and back to the Output step", () => {
    const c = controller();
    const source = audioPresetSettings(
      c.presetSource(),
      DEFAULT_AUDIO_CONVERT_SETTINGS,
      "simple",
      false,
    );
    const preset = {
      ...source,
      outputFormats: ["mp3", "flac"],
      outputQuality: 3,
      selectedSoundfontId: "gm",
      workflow: {
        mode: "advanced",
        dryRun: true,
        searchFormats: ["wav"],
        otherInputExtensions: ["xm"],
        convertWorkerCpuPercent: 55,
        defaultConflictPolicy: "skip",
      },
    };
    const application = audioPresetApplication(preset, soundfonts);
    expect(application).toMatchObject({
      mode: "advanced",
      dryRun: true,
      settingsPatch: {
        convertWorkerCpuPercent: 55,
        defaultConflictPolicy: "skip",
      },
    });
    c.setFlow({
      step: "review",
      reviewRows: [
        {
          id: "r1",
          inputFile: "/a.wav",
          outputFile: "/o/a.mp3",
          outputFormat: "mp3",
          decision: "overwrite",
          conflictKind: "none",
          outputEncoding: {
            rateControl: "cbr",
            useDirectValue: true,
            qualityLevel: 6,
            directValue: 64,
          },
        },
      ],
    });
    c.applyPresetFlow(application.flow);
    expect(c.get("step")).toBe("setup-output");
    expect(c.get("outputFormats")).toEqual(["mp3", "flac"]);
    expect(c.get("searchFormats")).toEqual(["wav"]);
    expect(c.get("selectedSoundfontId")).toBe("gm");
    expect(
      (c.get("reviewRows") as { outputEncoding?: unknown }[])[0]!
        .outputEncoding,
    ).toBeUndefined();
  });

  it("refuses a preset whose soundfont is missing or whose encodings cannot be used", () => {
    const source = audioPresetSettings(
      controller().presetSource(),
      DEFAULT_AUDIO_CONVERT_SETTINGS,
      "simple",
      false,
    );
    expect(() =>
      audioPresetApplication(
        { ...source, selectedSoundfontId: "other" },
        soundfonts,
      ),
    ).toThrow("This preset needs a soundfont that is not installed.");
    const badEncoding = {
      ...source,
      outputFormats: ["mp3"],
      outputEncodingByFormat: {
        mp3: {
          rateControl: "cbr",
          useDirectValue: true,
          qualityLevel: 6,
          directValue: 100,
        },
      },
    };
    expect(() => audioPresetApplication(badEncoding, soundfonts)).toThrow(
      "Enter a valid bitrate or quality for each selected format.",
    );
  });

  it("keeps only valid workflow values", () => {
    expect(
      workflowSettingsPatch({
        dedupeInputs: "yes",
        defaultConflictPolicy: "ask",
        defaultSelfConvertPolicy: "overwrite",
        convertWorkerCpuPercent: 4.4,
        skipJunkDirectories: false,
        defaultOutputDir: "  /out  ",
      }),
    ).toEqual({
      convertWorkerCpuPercent: 10,
      skipJunkDirectories: false,
      defaultOutputDir: "/out",
    });
    expect(workflowSettingsPatch({ convertWorkerCpuPercent: 250.6 })).toEqual({
      convertWorkerCpuPercent: 100,
    });
  });
});
