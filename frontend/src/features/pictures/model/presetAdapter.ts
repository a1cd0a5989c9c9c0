import { validatePreset, type PresetOperation, type PresetSettings } from "../../presets";
import type { PictureEncoding } from "./formats";
import { WEB_LONG_EDGE, WEB_QUALITY } from "./requests";

// What a picture convert, compress or Optimize for Web preset holds: the
// output formats and the advanced recipe. The parts of the recipe this
// wizard does not edit (watermark, colour, renaming) are written with the
// values its runs use, so a preset reads back the same settings.

export type PictureOperation = "convert" | "compress" | "optimize-web";

export interface PicturePresetSource {
  outputFormats: readonly string[];
  encodingByFormat: Readonly<Record<string, PictureEncoding>>;
  encoding: PictureEncoding;
  resize: { mode: string; width?: number; height?: number; percent?: number; noUpscale?: boolean };
  metadata: "keep-all" | "strip-all" | "safe";
  preserveStructure: boolean;
  conflict: "ask" | "rename" | "overwrite" | "skip";
}

export const WEB_FIXED_SENTENCE = "Optimize for Web uses fixed settings. Use Pictures Convert to customize the output.";

export function picturePresetOperation(operation: PictureOperation): PresetOperation {
  return operation === "compress" ? "pictures.compress" : operation === "optimize-web" ? "pictures.optimize-web" : "pictures.convert";
}

function quality(encoding: PictureEncoding) {
  return { preset: encoding.preset, qualityValue: encoding.qualityValue, lossless: encoding.lossless };
}

export function picturePresetSettings(source: PicturePresetSource): PresetSettings {
  const { resize } = source;
  return {
    outputFormats: [...source.outputFormats],
    advanced: {
      resize: {
        mode: resize.mode,
        ...(resize.width !== undefined ? { width: resize.width } : {}),
        ...(resize.height !== undefined ? { height: resize.height } : {}),
        ...(resize.percent !== undefined ? { percent: resize.percent } : {}),
        filter: "lanczos",
        noUpscale: resize.noUpscale ?? false,
      },
      quality: quality(source.encoding),
      qualityByFormat: Object.fromEntries(Object.entries(source.encodingByFormat).map(([format, encoding]) => [format, quality(encoding)])),
      metadata: { mode: source.metadata, preserveOrientationAfterRotate: true, stripGps: source.metadata !== "keep-all", stripDeviceIdentity: source.metadata === "strip-all" },
      watermark: { enabled: false, position: "br", opacity: 1 },
      color: { iccOut: "keep", warnOnGamutLoss: false },
      autoRotate: true,
      rename: { template: "{name}", lowercaseExt: false, enforceOutputDir: true },
      conflict: source.conflict,
      preserveStructure: source.preserveStructure,
    },
  };
}

/** Optimize for Web's one recipe: WebP, fitted within the long edge, metadata stripped. */
export function webPresetSettings(): PresetSettings {
  return picturePresetSettings({
    outputFormats: ["webp"],
    encodingByFormat: {},
    encoding: WEB_QUALITY,
    resize: { mode: "fit", width: WEB_LONG_EDGE, height: WEB_LONG_EDGE, noUpscale: true },
    metadata: "strip-all",
    preserveStructure: true,
    conflict: "ask",
  });
}

function validatedJson(settings: PresetSettings): string | null {
  const checked = validatePreset({ id: "web", name: "web", description: "", revision: 1, operation: "pictures.optimize-web", settings });
  return checked.ok ? JSON.stringify(checked.value.settings) : null;
}

function encodingOf(value: unknown): PictureEncoding | null {
  if (!value || typeof value !== "object") return null;
  const record = value as { preset?: unknown; qualityValue?: unknown; lossless?: unknown };
  if (typeof record.qualityValue !== "number") return null;
  const preset = record.preset === "high" || record.preset === "lossless" ? record.preset : "custom";
  return { preset, qualityValue: record.qualityValue, lossless: record.lossless === true || preset === "lossless" };
}

export interface PicturePresetApplication {
  outputFormats: string[];
  encodingByFormat: Record<string, PictureEncoding>;
  resize: PicturePresetSource["resize"];
  metadata: PicturePresetSource["metadata"];
  preserveStructure: boolean;
}

/** The wizard settings a validated preset sets; Optimize for Web takes only its own recipe. */
export function picturePresetApplication(operation: PictureOperation, settings: PresetSettings): PicturePresetApplication {
  if (operation === "optimize-web") {
    const given = validatedJson(settings);
    if (given === null || given !== validatedJson(webPresetSettings())) throw new Error(WEB_FIXED_SENTENCE);
  }
  const advanced = (settings.advanced ?? {}) as Record<string, unknown>;
  const formats = Array.isArray(settings.outputFormats) ? (settings.outputFormats as string[]) : [];
  const outputFormats = formats.filter((format) => typeof format === "string" && format !== "");
  const outputFormat = outputFormats[0] ?? null;
  const encodingByFormat: Record<string, PictureEncoding> = {};
  for (const [format, value] of Object.entries((advanced.qualityByFormat ?? {}) as Record<string, unknown>)) {
    const encoding = encodingOf(value);
    if (encoding) encodingByFormat[format] = encoding;
  }
  const main = encodingOf(advanced.quality);
  if (main && outputFormat) encodingByFormat[outputFormat] = main;
  const resize = (advanced.resize ?? { mode: "none" }) as Record<string, unknown>;
  const metadata = (advanced.metadata as { mode?: unknown } | undefined)?.mode;
  return {
    outputFormats,
    encodingByFormat,
    resize: {
      mode: typeof resize.mode === "string" ? resize.mode : "none",
      ...(typeof resize.width === "number" ? { width: resize.width } : {}),
      ...(typeof resize.height === "number" ? { height: resize.height } : {}),
      ...(typeof resize.percent === "number" ? { percent: resize.percent } : {}),
      noUpscale: resize.noUpscale === true,
    },
    metadata: metadata === "keep-all" || metadata === "strip-all" || metadata === "safe" ? metadata : "safe",
    preserveStructure: advanced.preserveStructure === true,
  };
}
