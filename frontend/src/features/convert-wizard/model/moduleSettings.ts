// The fields every module's "defaults for new conversions" record holds,
// and how a stored copy of them is read back: each field is kept only when
// it is a value the record allows, else the default stands.

export type ConflictPolicy = "ask" | "rename" | "overwrite" | "skip";
export type SelfConvertPolicy = "ask" | "rename" | "skip";

export interface SharedConvertSettings {
  maxConcurrentEncoders: number | null;
  ffmpegThreadsPerEncoder: number | null;
  defaultConflict: ConflictPolicy;
  defaultSelfConvert: SelfConvertPolicy;
  skipJunkDirectories: boolean;
}

/** A worker limit: null stays automatic; a finite number is rounded and clamped to 1..64; anything else is refused (undefined). */
export function clampLimit(value: unknown): number | null | undefined {
  if (value === null) return null;
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  return Math.min(64, Math.max(1, Math.round(value)));
}

/** The page's core count, 4 when the browser does not say. */
export function moduleCpuCount(hardwareConcurrency: unknown): number {
  return typeof hardwareConcurrency === "number" && hardwareConcurrency > 0 ? hardwareConcurrency : 4;
}

/**
 * Reads a stored settings record over `defaults`: the shared fields here,
 * the module's own through `readOwn`. Text that is not a JSON object gives
 * the defaults.
 */
export function readModuleSettings<T extends SharedConvertSettings>(
  text: string | null,
  defaults: T,
  readOwn: (record: Record<string, unknown>, settings: T) => void,
): T {
  const settings = { ...defaults };
  if (!text) return settings;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return settings;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return settings;
  const record = stored as Record<string, unknown>;
  for (const key of ["maxConcurrentEncoders", "ffmpegThreadsPerEncoder"] as const) {
    const limit = clampLimit(record[key]);
    if (limit !== undefined) settings[key] = limit;
  }
  if (["ask", "rename", "overwrite", "skip"].includes(record.defaultConflict as string)) {
    settings.defaultConflict = record.defaultConflict as ConflictPolicy;
  }
  if (["ask", "rename", "skip"].includes(record.defaultSelfConvert as string)) {
    settings.defaultSelfConvert = record.defaultSelfConvert as SelfConvertPolicy;
  }
  if (typeof record.skipJunkDirectories === "boolean") settings.skipJunkDirectories = record.skipJunkDirectories;
  readOwn(record, settings);
  return settings;
}
