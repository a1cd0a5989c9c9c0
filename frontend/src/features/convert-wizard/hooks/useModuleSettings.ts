import { clampLimit, moduleCpuCount, type ConflictPolicy, type SelfConvertPolicy, type SharedConvertSettings } from "../model/moduleSettings";
import { useStoredSettings } from "./useStoredSettings";

/** A module's settings record with the setters every module shares, written back whole on every change. */
export function useModuleSettings<T extends SharedConvertSettings>(key: string, read: (text: string | null) => T, defaults: T) {
  const { settings, update } = useStoredSettings<T>(key, read, defaults);
  const cpuCount = moduleCpuCount(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency);
  const limit = (value: number | null) => (value === null ? null : (clampLimit(value) ?? null));
  return {
    settings,
    update,
    cpuCount,
    setMaxConcurrentEncoders: (value: number | null) => update({ maxConcurrentEncoders: limit(value) } as Partial<T>),
    setFfmpegThreadsPerEncoder: (value: number | null) => update({ ffmpegThreadsPerEncoder: limit(value) } as Partial<T>),
    setDefaultConflict: (value: ConflictPolicy) => update({ defaultConflict: value } as Partial<T>),
    setDefaultSelfConvert: (value: SelfConvertPolicy) => update({ defaultSelfConvert: value } as Partial<T>),
    setSkipJunkDirectories: (value: boolean) => update({ skipJunkDirectories: value } as Partial<T>),
    reset: () => update({ ...defaults }),
  };
}
