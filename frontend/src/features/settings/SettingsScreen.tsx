import { Moon, Sun } from "lucide-react";
import { PageHeader, SettingsSectionCard } from "../../components/PageHeader";
import { Switch } from "../../components/ui/controls";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../components/ui/select";
import { ToggleGroup, Toggle } from "../../components/ui/controls";
import { cn } from "../../lib/cn";
import { useSettingsVersion } from "../../lib/useSettingsVersion";
import { LOCALES, useLocale, useT, type LocalePreference } from "../i18n";
import { isProductEnabled, isWatchdogEnabled, setProductEnabled, setWatchdogEnabled, type SuiteProfile } from "../registry";
import { isFlexiblePalette, PALETTES, useTheme, type ColorMode } from "../theme";

function AppearanceCards() {
  const t = useT();
  const { preference, setPreference } = useLocale();
  const { colorMode, setColorMode, colorTheme, setColorTheme } = useTheme();
  const languageItems: Array<{ value: LocalePreference; label: string }> = [
    { value: "system", label: t("settings.languageSystem") },
    ...LOCALES.map((locale) => ({ value: locale.id, label: locale.name })),
  ];
  return (
    <>
      <SettingsSectionCard title={t("settings.language")} description={t("settings.languageDescription")}>
        <Select items={languageItems} value={preference} onValueChange={(value) => value && setPreference(value)}>
          <SelectTrigger aria-label={t("settings.language")}>
            <SelectValue />
          </SelectTrigger>
          <SelectPopup>
            {languageItems.map((item) => (
              <SelectItem key={item.value} value={item.value}>
                {item.label}
              </SelectItem>
            ))}
          </SelectPopup>
        </Select>
      </SettingsSectionCard>
      <SettingsSectionCard title={t("settings.theme")} description={t("settings.themeDescription")}>
        <div className="grid gap-4">
          {isFlexiblePalette(colorTheme) && (
            <ToggleGroup
              aria-label={t("settings.colorMode")}
              value={[colorMode]}
              onValueChange={(values) => {
                const next = values[0] as ColorMode | undefined;
                if (next) setColorMode(next);
              }}
            >
              <Toggle value="light">
                <Sun className="size-4" /> {t("common.light")}
              </Toggle>
              <Toggle value="dark">
                <Moon className="size-4" /> {t("common.dark")}
              </Toggle>
            </ToggleGroup>
          )}
          <div role="listbox" aria-label={t("settings.colorTheme")} className="grid grid-cols-[repeat(auto-fill,minmax(10.5rem,1fr))] gap-3">
            {PALETTES.map((palette) => {
              const selected = palette.id === colorTheme;
              return (
                <div
                  key={palette.id}
                  role="option"
                  tabIndex={0}
                  aria-selected={selected}
                  onClick={() => setColorTheme(palette.id)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" || event.key === " ") {
                      event.preventDefault();
                      setColorTheme(palette.id);
                    }
                  }}
                  className={cn("grid cursor-pointer gap-2 rounded-lg border p-2 text-left hover:bg-accent", selected && "border-primary ring-2 ring-primary/40")}
                >
                  <span
                    aria-hidden="true"
                    className="h-10 rounded-md border"
                    style={{ background: `linear-gradient(135deg, ${palette.swatch.background} 70%, ${palette.swatch.accent} 70%)` }}
                  />
                  <span className="text-sm font-medium">{palette.label}</span>
                  <span className="text-xs text-muted-foreground">{palette.description}</span>
                </div>
              );
            })}
          </div>
        </div>
      </SettingsSectionCard>
    </>
  );
}

/** Translation keys of the product lines under the module names. */
const TAGLINE_KEYS: Readonly<Record<string, string>> = {
  audio: "settings.tagline.audio",
  pictures: "settings.tagline.pictures",
  video: "settings.tagline.video",
  cleanup: "settings.tagline.catalog",
};

function ProductsCard({ profile }: { profile: SuiteProfile }) {
  const t = useT();
  useSettingsVersion();
  const rows = [
    ...profile.modules.map((module) => ({ id: module.id, name: module.displayName, tagline: TAGLINE_KEYS[module.id] ? t(TAGLINE_KEYS[module.id]!) : module.tagline, on: isProductEnabled(module.id), set: (on: boolean) => setProductEnabled(module.id, on) })),
    { id: "watchdog", name: t("settings.productWatchdog"), tagline: t("settings.productWatchdogTagline"), on: isWatchdogEnabled(), set: (on: boolean) => setWatchdogEnabled(on) },
  ];
  const enabled = rows.filter((row) => row.on).length;
  return (
    <SettingsSectionCard
      title={t("settings.productsTitle")}
      description={t("settings.productsDescription")}
      headerActions={<span className="text-xs whitespace-nowrap text-muted-foreground">{t("settings.productsCount", { enabled, total: rows.length })}</span>}
    >
      <ul className="grid gap-3">
        {rows.map((row) => (
          <li key={row.id} className="flex items-center gap-3">
            <div className="grid flex-1">
              <span className="text-sm font-medium">{row.name}</span>
              <span className="text-xs text-muted-foreground">{row.tagline}</span>
            </div>
            <span className="text-xs text-muted-foreground">{row.on ? t("settings.productOn") : t("settings.productOff")}</span>
            <Switch aria-label={row.name} checked={row.on} onCheckedChange={(on) => row.set(on)} />
          </li>
        ))}
      </ul>
    </SettingsSectionCard>
  );
}

/**
 * The settings screen's shell-owned cards: appearance and the product
 * switches. The other cards and the module tabs come with their own work.
 */
export function SettingsScreen({ profile }: { profile: SuiteProfile }) {
  const t = useT();
  return (
    <section className="mx-auto grid max-w-4xl gap-4 p-6">
      <PageHeader title={t("settings.title")} subtitle={t("settings.subtitle")} />
      <h2 className="text-sm font-semibold text-muted-foreground">{t("settings.general")}</h2>
      <ProductsCard profile={profile} />
      <h2 className="text-sm font-semibold text-muted-foreground">{t("settings.appearance")}</h2>
      <AppearanceCards />
    </section>
  );
}
