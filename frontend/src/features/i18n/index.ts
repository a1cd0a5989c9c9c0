export { LOCALES, isLocale, type Locale, type TranslationKey } from "./catalogue";
export { translate, type TranslationParams } from "./translate";
export { normalizePreference, resolveLocale, resolveSystemLocale, type LocalePreference } from "./locale";
export { LocaleProvider, useLocale, useT, type LocaleContextValue, type TranslateFn } from "./LocaleProvider";
