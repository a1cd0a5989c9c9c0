// The catalog's user defaults: one record in local storage, read through a
// sanitiser that keeps each field only when it has the right type or value.

export const CATALOG_SETTINGS_KEY = "norvo-cleanup:settings:v1";
export const CATALOG_SETTINGS_CHANGED_EVENT = "norvo-cleanup:settings-changed";

export type LoudnessTarget = "streaming" | "album" | "voice";
export type DestructiveAction = "recycle" | "move" | "delete";

export interface ScanCategories {
  dedupe: boolean;
  junk: boolean;
  loudness: boolean;
  trimSilence: boolean;
  metadata: boolean;
  rename: boolean;
}

export interface RenameTemplate {
  filenameTemplate: string;
  folderTemplate: string;
  asciiOnly: boolean;
  underscoreSpaces: boolean;
  lowercase: boolean;
}

export interface PersonRoot {
  rootPath: string;
  personLabel: string;
}

export interface OrganizeSettings {
  archiveRoot: string;
  archiveTemplate: string;
  outlierRoot: string;
  personRoots: PersonRoot[];
}

export interface CatalogSettings {
  defaultCategories: ScanCategories;
  loudnessTarget: LoudnessTarget;
  loudnessTargetLufs: number;
  preferReplayGain: boolean;
  destructiveAction: DestructiveAction;
  holdingFolder: string;
  renameTemplate: RenameTemplate;
  undoJournalDir: string;
  theme: "system" | "light" | "dark";
  offlineOnly: boolean;
  skipJunkDirectories: boolean;
  organize: OrganizeSettings;
}

export const LOUDNESS_PRESETS: Record<LoudnessTarget, number> = { streaming: -14, album: -16, voice: -16 };
export const LUFS_MIN = -70;
export const LUFS_MAX = -5;

const SCAN_CATEGORY_KEYS = ["dedupe", "junk", "loudness", "trimSilence", "metadata", "rename"] as const;

export function defaultCatalogSettings(): CatalogSettings {
  return {
    defaultCategories: { dedupe: true, metadata: true, loudness: true, trimSilence: false, rename: true, junk: true },
    loudnessTarget: "streaming",
    loudnessTargetLufs: -14,
    preferReplayGain: true,
    destructiveAction: "recycle",
    holdingFolder: "",
    renameTemplate: {
      filenameTemplate: "{originalName}.{ext}",
      folderTemplate: "",
      asciiOnly: false,
      underscoreSpaces: false,
      lowercase: false,
    },
    undoJournalDir: "",
    theme: "dark",
    offlineOnly: true,
    skipJunkDirectories: true,
    organize: {
      archiveRoot: "",
      archiveTemplate: "{person}/{mediaKind}/{year}/{name}.{ext}",
      outlierRoot: "",
      personRoots: [],
    },
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function isValidLufs(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= LUFS_MIN && value <= LUFS_MAX;
}

function isLoudnessTarget(value: unknown): value is LoudnessTarget {
  return value === "streaming" || value === "album" || value === "voice";
}

export function sanitizeCatalogSettings(stored: unknown): CatalogSettings {
  const settings = defaultCatalogSettings();
  if (!isRecord(stored)) return settings;
  if (isRecord(stored.defaultCategories)) {
    for (const key of SCAN_CATEGORY_KEYS) {
      const value = stored.defaultCategories[key];
      if (typeof value === "boolean") settings.defaultCategories[key] = value;
    }
  }
  const validTarget = isLoudnessTarget(stored.loudnessTarget);
  if (validTarget) settings.loudnessTarget = stored.loudnessTarget as LoudnessTarget;
  if (typeof stored.loudnessTargetLufs === "number") {
    settings.loudnessTargetLufs = isValidLufs(stored.loudnessTargetLufs)
      ? stored.loudnessTargetLufs
      : LOUDNESS_PRESETS[settings.loudnessTarget];
  } else if (validTarget) {
    settings.loudnessTargetLufs = LOUDNESS_PRESETS[settings.loudnessTarget];
  }
  for (const key of ["preferReplayGain", "offlineOnly", "skipJunkDirectories"] as const) {
    if (typeof stored[key] === "boolean") settings[key] = stored[key];
  }
  if (stored.destructiveAction === "recycle" || stored.destructiveAction === "move" || stored.destructiveAction === "delete") {
    settings.destructiveAction = stored.destructiveAction;
  }
  if (stored.theme === "system" || stored.theme === "light" || stored.theme === "dark") settings.theme = stored.theme;
  if (typeof stored.holdingFolder === "string") settings.holdingFolder = stored.holdingFolder;
  if (typeof stored.undoJournalDir === "string") settings.undoJournalDir = stored.undoJournalDir;
  if (isRecord(stored.renameTemplate)) {
    const template = stored.renameTemplate;
    for (const key of ["filenameTemplate", "folderTemplate"] as const) {
      if (typeof template[key] === "string") settings.renameTemplate[key] = template[key];
    }
    for (const key of ["asciiOnly", "underscoreSpaces", "lowercase"] as const) {
      if (typeof template[key] === "boolean") settings.renameTemplate[key] = template[key];
    }
  }
  if (isRecord(stored.organize)) {
    const organize = stored.organize;
    for (const key of ["archiveRoot", "archiveTemplate", "outlierRoot"] as const) {
      if (typeof organize[key] === "string") settings.organize[key] = organize[key];
    }
    if (Array.isArray(organize.personRoots)) {
      settings.organize.personRoots = organize.personRoots
        .filter((row): row is PersonRoot => isRecord(row) && typeof row.rootPath === "string" && typeof row.personLabel === "string")
        .map((row) => ({ rootPath: row.rootPath, personLabel: row.personLabel }));
    }
  }
  return settings;
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readCatalogSettings(): CatalogSettings {
  try {
    const text = storage()?.getItem(CATALOG_SETTINGS_KEY);
    if (text === null || text === undefined) return defaultCatalogSettings();
    return sanitizeCatalogSettings(JSON.parse(text));
  } catch {
    return defaultCatalogSettings();
  }
}

/** Writes the whole record, then tells listeners; throws when storage refuses. */
export function saveCatalogSettings(settings: CatalogSettings): void {
  const store = storage();
  if (!store) throw new Error("Local storage is not available.");
  store.setItem(CATALOG_SETTINGS_KEY, JSON.stringify(settings));
  globalThis.dispatchEvent?.(new Event(CATALOG_SETTINGS_CHANGED_EVENT));
}

export function defaultScanCategories(): ScanCategories {
  return { ...readCatalogSettings().defaultCategories };
}

export function defaultDestructiveAction(): DestructiveAction {
  const action = readCatalogSettings().destructiveAction;
  return action === "delete" || action === "move" ? action : "recycle";
}

export function normalizeOrganizeSettings(organize: OrganizeSettings): {
  archiveRoot: string;
  archiveTemplate: string;
  outlierRoot: string;
  personMap: Record<string, string>;
} {
  const personMap: Record<string, string> = {};
  for (const row of organize.personRoots) {
    const root = row.rootPath.trim();
    if (root) personMap[root] = row.personLabel.trim();
  }
  return {
    archiveRoot: organize.archiveRoot.trim(),
    archiveTemplate: organize.archiveTemplate.trim(),
    outlierRoot: organize.outlierRoot.trim(),
    personMap,
  };
}

const TARGET_NAMES: Record<LoudnessTarget, string> = { streaming: "Streaming", album: "Album", voice: "Voice" };

export function loudnessTargetLabel(target: LoudnessTarget, lufs: unknown): string {
  const value = isValidLufs(lufs) ? lufs : LOUDNESS_PRESETS[target];
  return `${TARGET_NAMES[target]} (${value} LUFS)`;
}
