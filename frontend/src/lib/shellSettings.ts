import { z } from "zod";
import { settingsStore, SHELL_NAMESPACE, type SettingsStore } from "../platform/settingsStore";

// Each shell setting with the shape it must have and the value that stands in
// when the stored one is missing or has the wrong shape. Validating on every
// read means a hand-edited or older blob can never hand a screen a value it
// does not expect.
const stringMap = z.record(z.string(), z.unknown()).transform((value) => {
  const kept: Record<string, string> = {};
  for (const [key, folder] of Object.entries(value)) if (typeof folder === "string") kept[key] = folder;
  return kept;
});

const fields = {
  theme: { schema: z.enum(["light", "dark", "system"]), fallback: "dark" as "light" | "dark" | "system" },
  colorTheme: { schema: z.string().min(1), fallback: "norvo-suite" as string },
  locale: { schema: z.string().min(1), fallback: "system" as string },
  sidebarCollapsed: { schema: z.boolean(), fallback: undefined as boolean | undefined },
  "terms-accepted.v1": { schema: z.boolean(), fallback: false as boolean },
  "analytics-enabled": { schema: z.boolean(), fallback: true },
  "analytics-consent-resolved": { schema: z.boolean(), fallback: false },
  "analytics-replay-enabled": { schema: z.boolean(), fallback: true },
  "explorer-convert-enabled": { schema: z.boolean(), fallback: true as boolean },
  "explorer-catalog-enabled": { schema: z.boolean(), fallback: true as boolean },
  "picker-last-directories": { schema: stringMap, fallback: {} as Record<string, string> },
} as const;

export type ShellSettingKey = keyof typeof fields;
export type ShellSettingValue<K extends ShellSettingKey> = (typeof fields)[K]["fallback"];

/** The stored shell setting when it has the right shape, else its default. */
export function readShellSetting<K extends ShellSettingKey>(
  key: K,
  store: SettingsStore = settingsStore(),
): ShellSettingValue<K> {
  const field = fields[key];
  const stored = store.get<unknown>(SHELL_NAMESPACE, key, undefined);
  if (stored === undefined) return cloneDefault(field.fallback);
  const parsed = field.schema.safeParse(stored);
  return parsed.success ? parsed.data : cloneDefault(field.fallback);
}

export function writeShellSetting<K extends ShellSettingKey>(
  key: K,
  value: Exclude<ShellSettingValue<K>, undefined>,
  store: SettingsStore = settingsStore(),
): void {
  store.set(SHELL_NAMESPACE, key, value);
}

function cloneDefault<T>(value: T): T {
  return value !== null && typeof value === "object" ? structuredClone(value) : value;
}
