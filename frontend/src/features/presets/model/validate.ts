import schemas from "../../../../../contracts/preset-settings.json";
import {
  audioOutputFormatCatalog,
  audioFormatEncodingSpec,
  directValueConstraint,
  isAllowedDirectValue,
} from "../../../lib/audioEncoding";
import type { PresetFile, PresetOperation, SavedPreset } from "./types";

// The checks every preset passes before it is saved, exported, listed or
// applied. The settings schemas are shared with the preset service, which
// runs the same checks with the same sentences.

const MAX_DEPTH = 16;
const MAX_LIST_ITEMS = 256;
const MAX_TEXT = 4096;
const DEFAULT_BOUND = 1_000_000;
export const MAX_PRESET_BYTES = 65_536;
export const MAX_PRESETS_PER_FILE = 1000;
const TOLERANCE = 0.000001;

type Schema = string | { [key: string]: unknown };
type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const defs = schemas.defs as Record<string, Schema>;
const operations = schemas.operations as Record<string, Schema>;

export const PRESET_OPERATIONS = Object.keys(operations) as PresetOperation[];

export function isPresetOperation(value: unknown): value is PresetOperation {
  return typeof value === "string" && Object.hasOwn(operations, value);
}

class PresetError extends Error {}

function fail(sentence: string): never {
  throw new PresetError(sentence);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Object keys in ascending code-unit order, as both sides walk them. */
function sortedKeys(value: object): string[] {
  return Object.keys(value).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

const FORBIDDEN_KEYS = new Set([
  "__proto__",
  "constructor",
  "prototype",
  "sessionid",
  "planid",
  "inputfile",
  "outputfile",
  "sourceentries",
  "outputpath",
  "outputroot",
]);

function forbiddenKey(key: string): boolean {
  const name = key.toLowerCase();
  return (
    FORBIDDEN_KEYS.has(name) ||
    name.endsWith("token") ||
    name.endsWith("password") ||
    name.endsWith("secret")
  );
}

function sanitize(value: unknown, depth: number): Json {
  if (depth > MAX_DEPTH) fail("Preset settings are too deeply nested.");
  if (Array.isArray(value)) {
    if (value.length > MAX_LIST_ITEMS)
      fail("Preset settings must contain finite JSON values.");
    return value.map((item) => sanitize(item, depth + 1));
  }
  if (isPlainObject(value)) {
    const copy: { [key: string]: Json } = {};
    for (const key of sortedKeys(value)) {
      if (forbiddenKey(key)) fail(`Preset settings cannot contain ${key}.`);
      Object.defineProperty(copy, key, {
        value: sanitize(value[key], depth + 1),
        enumerable: true,
        writable: true,
        configurable: true,
      });
    }
    return copy;
  }
  if (value === null || typeof value === "boolean" || typeof value === "string")
    return value;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  fail("Preset settings must contain finite JSON values.");
}

function resolve(schema: Schema): Schema {
  if (typeof schema === "object" && typeof schema.ref === "string")
    return resolve(defs[schema.ref]!);
  return schema;
}

function shapeOf(schema: Schema): string {
  if (typeof schema === "string") return schema;
  if ("enum" in schema) return "enum";
  if ("any" in schema) return "any";
  return schema.t as string;
}

function bound(schema: Schema, key: "min" | "max", fallback: number): number {
  if (typeof schema === "object" && typeof schema[key] === "number")
    return schema[key];
  return fallback;
}

function jsonEqual(a: Json, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The first value that breaks its schema, as the sentence naming its path. */
function schemaProblem(
  value: Json,
  rawSchema: Schema,
  path: string,
): string | null {
  const schema = resolve(rawSchema);
  const shape = shapeOf(schema);
  const object = schema as Record<string, unknown>;
  switch (shape) {
    case "enum":
      return (object.enum as unknown[]).some((allowed) =>
        jsonEqual(value, allowed),
      )
        ? null
        : `${path} has an unsupported value.`;
    case "any":
      return (object.any as Schema[]).some(
        (alternative) => schemaProblem(value, alternative, path) === null,
      )
        ? null
        : `${path} has an invalid value.`;
    case "null":
      return value === null ? null : `${path} has an invalid value.`;
    case "text":
      if (typeof value !== "string") return `${path} must be a string.`;
      return value.length > bound(schema, "max", MAX_TEXT)
        ? `${path} is too long.`
        : null;
    case "flag":
      return typeof value === "boolean" ? null : `${path} must be a boolean.`;
    case "number":
    case "whole": {
      const min = bound(schema, "min", shape === "whole" ? 0 : -DEFAULT_BOUND);
      const max = bound(schema, "max", DEFAULT_BOUND);
      if (
        typeof value !== "number" ||
        !Number.isFinite(value) ||
        (shape === "whole" && !Number.isInteger(value)) ||
        value < min ||
        value > max
      ) {
        return `${path} is out of range.`;
      }
      return null;
    }
    case "list": {
      if (
        !Array.isArray(value) ||
        value.length < bound(schema, "min", 0) ||
        value.length > MAX_LIST_ITEMS
      )
        return `${path} has an invalid collection.`;
      for (let index = 0; index < value.length; index += 1) {
        const problem = schemaProblem(
          value[index]!,
          object.of as Schema,
          `${path}[${index}]`,
        );
        if (problem) return problem;
      }
      return null;
    }
    case "map": {
      if (!isPlainObject(value)) return `${path} must be an object.`;
      for (const key of sortedKeys(value)) {
        const problem = schemaProblem(
          value[key] as Json,
          object.of as Schema,
          `${path}.${key}`,
        );
        if (problem) return problem;
      }
      return null;
    }
    default: {
      if (!isPlainObject(value)) return `${path} must be an object.`;
      const keys = object.keys as Record<string, Schema>;
      const optional = new Set((object.optional as string[] | undefined) ?? []);
      for (const key of sortedKeys(keys)) {
        if (!Object.hasOwn(value, key)) {
          if (optional.has(key)) continue;
          return `${path}.${key} is required.`;
        }
        const problem = schemaProblem(
          value[key] as Json,
          keys[key]!,
          `${path}.${key}`,
        );
        if (problem) return problem;
      }
      for (const key of sortedKeys(value)) {
        if (!Object.hasOwn(keys, key)) return `${path}.${key} is unsupported.`;
      }
      return null;
    }
  }
}

const HALF_STEP_FORMATS = new Set([
  "opus",
  "ogg-opus",
  "ogg-vorbis",
  "m4a-aac",
]);
const CBR_ONLY_FORMATS = new Set(["opus", "ogg-opus", "wma", "ac3", "mp2"]);
const AUDIO_OUTPUT_FORMATS = new Set<string>(
  audioOutputFormatCatalog.map((entry) => entry.id),
);

/** The sentence that refuses one per-format encoding of a preset, or null when it is usable. */
export function validatePresetEncoding(
  format: string,
  settings: unknown,
): string | null {
  if (!isPlainObject(settings)) return "Invalid native encoding settings.";
  const { qualityLevel, directValue, useDirectValue, rateControl } = settings;
  const shaped =
    typeof qualityLevel === "number" &&
    Number.isFinite(qualityLevel) &&
    qualityLevel >= 1 &&
    qualityLevel <= 10 &&
    typeof directValue === "number" &&
    Number.isFinite(directValue) &&
    typeof useDirectValue === "boolean" &&
    (rateControl === "vbr" || rateControl === "cbr");
  if (!shaped) return "Invalid native encoding settings.";
  if (
    format !== "mp3" &&
    format !== "m4a-aac" &&
    rateControl !== (CBR_ONLY_FORMATS.has(format) ? "cbr" : "vbr")
  ) {
    return "Unsupported rate control for this format.";
  }
  const grid = HALF_STEP_FORMATS.has(format) ? qualityLevel * 2 : qualityLevel;
  if (Math.abs(grid - Math.round(grid)) > TOLERANCE)
    return "Unsupported encoder quality increment.";
  if (!AUDIO_OUTPUT_FORMATS.has(format)) return "Unsupported encoding format.";
  if (useDirectValue) {
    if (!audioFormatEncodingSpec(format))
      return "This format does not support a direct encoding value.";
    const constraint = directValueConstraint(
      format,
      rateControl,
    );
    if (!constraint || !isAllowedDirectValue(constraint, directValue))
      return "Unsupported native encoder value.";
  }
  return null;
}

function hasDuplicates(list: unknown): boolean {
  if (!Array.isArray(list)) return false;
  const seen = new Set(list.map((item) => JSON.stringify(item)));
  return seen.size !== list.length;
}

function semanticProblem(
  operation: string,
  settings: Record<string, Json>,
): string | null {
  const encodings = settings.outputEncodingByFormat;
  if (isPlainObject(encodings)) {
    for (const format of sortedKeys(encodings)) {
      const problem = validatePresetEncoding(format, encodings[format]);
      if (problem) return problem;
    }
  }
  if (
    operation === "video.clip" &&
    (settings.end as number) <= (settings.start as number)
  )
    return "Clip end must follow its start.";
  for (const key of ["outputFormats", "playlistFormats", "targets"]) {
    if (hasDuplicates(settings[key]))
      return "Preset selections must be unique.";
  }
  const targets = settings.outputTargets;
  if (Array.isArray(targets)) {
    const ids = targets.map((target) => (target as Record<string, Json>).id);
    if (new Set(ids).size !== ids.length)
      return "Video target IDs must be unique.";
  }
  return null;
}

const PRESET_FIELDS = new Set([
  "id",
  "name",
  "description",
  "revision",
  "operation",
  "settings",
]);
const ID_RULE = /^[A-Za-z0-9_-]{1,128}$/;

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

function checkPreset(value: unknown): SavedPreset {
  if (!isPlainObject(value)) fail("Expected a preset object.");
  for (const field of sortedKeys(value)) {
    if (!PRESET_FIELDS.has(field)) fail(`Unknown preset field: ${field}.`);
  }
  const { id, name, description, revision, operation, settings } = value;
  if (typeof id !== "string" || !ID_RULE.test(id))
    fail("Preset ID must be 1-128 letters, numbers, hyphens or underscores.");
  const trimmed = typeof name === "string" ? name.trim() : "";
  if (trimmed === "" || trimmed.length > 100)
    fail("Preset name must be 1-100 characters.");
  if (typeof description !== "string" || description.length > 1000)
    fail("Preset description must be at most 1000 characters.");
  if (
    typeof revision !== "number" ||
    !Number.isSafeInteger(revision) ||
    revision < 1
  )
    fail("Preset revision must be a positive integer.");
  if (!isPresetOperation(operation)) fail("Unsupported preset operation.");
  if (!isPlainObject(settings)) fail("Preset settings must be an object.");
  const schema = resolve(operations[operation]!) as {
    keys: Record<string, Schema>;
  };
  for (const key of Object.keys(settings)) {
    if (!Object.hasOwn(schema.keys, key))
      fail("Preset contains settings unsupported by this operation.");
  }
  for (const key of Object.keys(schema.keys)) {
    if (key !== "workflow" && !Object.hasOwn(settings, key))
      fail("Preset is missing operation settings.");
  }
  const clean = sanitize(settings, 0) as Record<string, Json>;
  const problem =
    schemaProblem(clean, schema, "settings") ??
    semanticProblem(operation, clean);
  if (problem) fail(problem);
  const preset: SavedPreset = {
    id,
    name: trimmed,
    description,
    revision,
    operation,
    settings: clean,
  };
  if (utf8Length(JSON.stringify(preset)) > MAX_PRESET_BYTES)
    fail("Preset is larger than 64 KiB.");
  return preset;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; error: string };

function attempt<T>(check: () => T): Checked<T> {
  try {
    return { ok: true, value: check() };
  } catch (error) {
    if (error instanceof PresetError)
      return { ok: false, error: error.message };
    throw error;
  }
}

/** The normalised preset (trimmed name, sanitised settings), or the sentence that refuses it. */
export function validatePreset(value: unknown): Checked<SavedPreset> {
  return attempt(() => checkPreset(value));
}

export const UNSUPPORTED_PRESET_FILE =
  "Unsupported preset file. Expected Norvo Suite presets version 1.";

export function validatePresetFile(value: unknown): Checked<PresetFile> {
  return attempt(() => {
    if (
      !isPlainObject(value) ||
      value.kind !== "norvo-suite-presets" ||
      value.schemaVersion !== 1 ||
      !Array.isArray(value.presets)
    ) {
      fail(UNSUPPORTED_PRESET_FILE);
    }
    if (Object.keys(value).length !== 3)
      fail("Preset file contains unsupported fields.");
    if (value.presets.length > MAX_PRESETS_PER_FILE)
      fail("A preset file can contain at most 1000 presets.");
    const presets = value.presets.map((preset) => checkPreset(preset));
    if (new Set(presets.map((preset) => preset.id)).size !== presets.length)
      fail("Preset file contains duplicate IDs.");
    return { kind: "norvo-suite-presets", schemaVersion: 1, presets };
  });
}
