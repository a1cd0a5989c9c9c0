import { de } from "./locales/de";
import { en, type TranslationKey, type TranslationTable } from "./locales/en";
import { es } from "./locales/es";
import { fr } from "./locales/fr";
import { ja } from "./locales/ja";
import { ml } from "./locales/ml";
import { ptBR } from "./locales/ptBR";

export type { TranslationKey, TranslationTable };

/** The supported locales in the order the language choice lists them, each under its own name. */
export const LOCALES = [
  { id: "en", name: "English" },
  { id: "es", name: "Español" },
  { id: "de", name: "Deutsch" },
  { id: "fr", name: "Français" },
  { id: "pt-BR", name: "Português (Brasil)" },
  { id: "ja", name: "日本語" },
  { id: "ml", name: "മലയാളം" },
] as const;

export type Locale = (typeof LOCALES)[number]["id"];

export type Catalogue = Record<Locale, Partial<Record<string, string>>>;

export const catalogue: Catalogue = { en, es, de, fr, "pt-BR": ptBR, ja, ml };

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && LOCALES.some((locale) => locale.id === value);
}
