import { describe, expect, it } from "vitest";
import cases from "../../../../../contracts/preset-cases.json";
import {
  MAX_PRESET_BYTES,
  PRESET_OPERATIONS,
  validatePreset,
  validatePresetFile,
} from "./validate";

// The shared case table is also run by the preset service's tests, so the
// front end and the service refuse the same presets with the same sentence.

type Json = unknown;
const bases = cases.bases as Record<string, Json>;

function clone<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function built(
  base: string,
  set: Record<string, Json> = {},
  unset: string[] = [],
): Record<string, Json> {
  const preset = clone(bases[base]) as Record<string, Json>;
  const walk = (
    path: string,
    visit: (parent: Record<string, Json>, key: string) => void,
  ) => {
    const parts = path.split(".");
    let node = preset;
    for (const part of parts.slice(0, -1)) {
      if (typeof node[part] !== "object" || node[part] === null)
        node[part] = {};
      node = node[part] as Record<string, Json>;
    }
    visit(node, parts[parts.length - 1]!);
  };
  for (const [path, value] of Object.entries(set))
    walk(path, (parent, key) => (parent[key] = clone(value)));
  for (const path of unset) walk(path, (parent, key) => delete parent[key]);
  return preset;
}

function sentence(result: { ok: true } | { ok: false; error: string }): string {
  return result.ok ? "" : result.error;
}

describe("validatePreset over the shared case table", () => {
  it.each(cases.presetCases.map((entry) => [entry.name, entry] as const))(
    "%s",
    (_name, entry) => {
      const value =
        "value" in entry
          ? entry.value
          : built(entry.base, entry.set, entry.unset);
      expect(sentence(validatePreset(value))).toBe(entry.error);
    },
  );
});

describe("validatePresetFile over the shared case table", () => {
  it.each(cases.fileCases.map((entry) => [entry.name, entry] as const))(
    "%s",
    (_name, entry) => {
      const file = clone(entry.file) as Record<string, Json>;
      if (Array.isArray(file.presets))
        file.presets = file.presets.map((preset: Json) =>
          typeof preset === "string" ? built(preset) : preset,
        );
      expect(sentence(validatePresetFile(file))).toBe(entry.error);
    },
  );
});

describe("validatePreset", () => {
  it("returns the trimmed name and settings with their keys in order", () => {
    const result = validatePreset(built("audio"));
    if (!result.ok) throw new Error(result.error);
    expect(result.value.name).toBe("Podcast");
    expect(Object.keys(result.value.settings)).toEqual(
      [...Object.keys(result.value.settings)].sort(),
    );
  });

  it("knows all nineteen tools", () => {
    expect(PRESET_OPERATIONS).toHaveLength(19);
  });

  it("refuses non-finite numbers and values JSON cannot carry", () => {
    for (const value of [
      Number.NaN,
      Number.POSITIVE_INFINITY,
      undefined,
      () => 1,
    ]) {
      const preset = built("audio");
      (preset.settings as Record<string, Json>).midiGain = value;
      expect(sentence(validatePreset(preset))).toBe(
        "Preset settings must contain finite JSON values.",
      );
    }
  });

  it("accepts a preset of exactly 64 KiB and refuses one byte more", () => {
    const sized = (bytes: number) => {
      const preset = built("picture");
      const extra: Record<string, string> = {};
      preset.settings = { ...(preset.settings as object) };
      (
        (
          (preset.settings as Record<string, Json>).advanced as Record<
            string,
            Json
          >
        ).quality as Record<string, Json>
      ).advanced = { webp: extra };
      let index = 0;
      for (;;) {
        const size = new TextEncoder().encode(
          JSON.stringify({ ...preset, name: "Web" }),
        ).length;
        const room = bytes - size;
        if (room <= 0) break;
        const key = `k${index++}`;
        const overhead = `,"${key}":""`.length + (index === 1 ? -1 : 0);
        extra[key] = "x".repeat(Math.max(0, Math.min(4096, room - overhead)));
      }
      return preset;
    };
    const exact = sized(MAX_PRESET_BYTES);
    expect(new TextEncoder().encode(JSON.stringify(exact)).length).toBe(
      MAX_PRESET_BYTES,
    );
    expect(sentence(validatePreset(exact))).toBe("");
    const over = sized(MAX_PRESET_BYTES + 1);
    expect(new TextEncoder().encode(JSON.stringify(over)).length).toBe(
      MAX_PRESET_BYTES + 1,
    );
    expect(sentence(validatePreset(over))).toBe(
      "Preset is larger than 64 KiB.",
    );
  });

  it("refuses a file of 1,001 presets", () => {
    const presets = Array.from({ length: 1001 }, (_, index) => ({
      ...built("clip"),
      id: `p${index}`,
    }));
    expect(
      sentence(
        validatePresetFile({
          kind: "norvo-suite-presets",
          schemaVersion: 1,
          presets,
        }),
      ),
    ).toBe("A preset file can contain at most 1000 presets.");
    expect(
      sentence(
        validatePresetFile({
          kind: "norvo-suite-presets",
          schemaVersion: 1,
          presets: presets.slice(1),
        }),
      ),
    ).toBe("");
  });
});
