import { isLocale, type Locale } from "./catalogue";

export type LocalePreference = "system" | Locale;

/** A stored preference that is neither "system" nor a supported locale becomes "system". */
export function normalizePreference(stored: unknown): LocalePreference {
  return stored === "system" || isLocale(stored) ? stored : "system";
}

/** The browser language mapped onto the supported locales. */
export function resolveSystemLocale(language: string | undefined | null): Locale {
  if (!language) return "en";
  const tag = language.toLowerCase().replace("_", "-");
  if (tag === "pt-br" || tag === "pt" || tag.startsWith("pt-br-") || tag.startsWith("pt-")) return "pt-BR";
  const base = tag.split("-")[0];
  switch (base) {
    case "es":
    case "de":
    case "fr":
    case "ja":
    case "ml":
      return base;
    default:
      return "en";
  }
}

export function resolveLocale(preference: LocalePreference, language: string | undefined | null): Locale {
  return preference === "system" ? resolveSystemLocale(language) : preference;
}
