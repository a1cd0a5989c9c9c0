import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { readShellSetting, writeShellSetting } from "../../lib/shellSettings";
import type { Locale } from "./catalogue";
import { normalizePreference, resolveLocale, type LocalePreference } from "./locale";
import { translate, type TranslationParams } from "./translate";

export type TranslateFn = (key: string, params?: TranslationParams) => string;

export interface LocaleContextValue {
  preference: LocalePreference;
  locale: Locale;
  setPreference: (value: LocalePreference) => void;
  t: TranslateFn;
}

const LocaleContext = createContext<LocaleContextValue | null>(null);

function browserLanguage(): string | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.language;
}

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [preference, setPreferenceState] = useState<LocalePreference>(() => normalizePreference(readShellSetting("locale")));
  const [language, setLanguage] = useState(browserLanguage);
  const locale = resolveLocale(preference, language);

  useEffect(() => {
    const onChange = () => setLanguage(browserLanguage());
    window.addEventListener("languagechange", onChange);
    return () => window.removeEventListener("languagechange", onChange);
  }, []);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const setPreference = useCallback((value: LocalePreference) => {
    const normalized = normalizePreference(value);
    writeShellSetting("locale", normalized);
    setPreferenceState(normalized);
  }, []);

  const t = useCallback<TranslateFn>((key, params) => translate(locale, key, params), [locale]);
  const value = useMemo(() => ({ preference, locale, setPreference, t }), [preference, locale, setPreference, t]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

const englishOnly: TranslateFn = (key, params) => translate("en", key, params);

/** The locale state; outside a provider, English with a preference that cannot change. */
export function useLocale(): LocaleContextValue {
  return (
    useContext(LocaleContext) ?? { preference: "system", locale: "en", setPreference: () => {}, t: englishOnly }
  );
}

/** The translation function of the nearest provider, or English outside any provider. */
export function useT(): TranslateFn {
  return useContext(LocaleContext)?.t ?? englishOnly;
}
