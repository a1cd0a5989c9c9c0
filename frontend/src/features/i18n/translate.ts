import { catalogue as shippedCatalogue, type Catalogue, type Locale } from "./catalogue";

export type TranslationParams = Record<string, string | number | boolean | null | undefined>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function lookup(tables: Catalogue, locale: Locale, key: string): string | undefined {
  const own = tables[locale]?.[key];
  if (own !== undefined) return own;
  return locale === "en" ? undefined : tables.en[key];
}

function interpolate(text: string, params: TranslationParams | undefined): string {
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) && params[name] !== undefined ? String(params[name]) : whole,
  );
}

/**
 * The text of a key in a locale: the locale's own text, else English, else the
 * key itself. A numeric `count` first tries the "_one" (exactly 1) or
 * "_other" variant. The result is plain text; callers render it as text,
 * never as markup, so neither a translation nor a value can inject HTML.
 */
export function translate(
  locale: Locale,
  key: string,
  params?: TranslationParams,
  tables: Catalogue = shippedCatalogue,
): string {
  const count = params?.count;
  if (typeof count === "number") {
    const plural = lookup(tables, locale, `${key}_${count === 1 ? "one" : "other"}`);
    if (plural !== undefined) return interpolate(plural, params);
  }
  const text = lookup(tables, locale, key);
  return text === undefined ? key : interpolate(text, params);
}

/** The placeholder names of a text, in order of appearance. */
export function placeholdersOf(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER)].map((match) => match[1]!);
}
