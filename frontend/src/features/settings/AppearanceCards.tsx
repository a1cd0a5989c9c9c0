import { ArrowRight, Moon, Sun } from "lucide-react";
import { useState } from "react";
import { SettingsSectionCard } from "../../components/PageHeader";
import { Alert, AlertDescription, AlertTitle } from "../../components/ui/alert";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Checkbox, Input, Progress, Separator, Toggle, ToggleGroup } from "../../components/ui/controls";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../components/ui/select";
import { Tooltip } from "../../components/ui/tooltip";
import { cn } from "../../lib/cn";
import { LOCALES, useLocale, useT, type LocalePreference } from "../i18n";
import { isFlexiblePalette, PALETTES, useTheme, type ColorMode } from "../theme";

export function AppearanceCards() {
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
              className="w-fit"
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
      <PreviewCard />
    </>
  );
}

function PreviewSection({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="grid gap-2">
      <h4 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{title}</h4>
      {children}
    </section>
  );
}

/** Sample controls in the current palette. Nothing here changes a setting. */
function PreviewCard() {
  const t = useT();
  const [keepMetadata, setKeepMetadata] = useState(true);
  return (
    <SettingsSectionCard title={t("settings.preview")} description={t("settings.previewDescription")} aria-label={t("settings.preview")}>
      <div className="grid gap-4">
        <PreviewSection title={t("settings.preview.buttons")}>
          <div className="flex flex-wrap gap-2">
            <Button>{t("settings.preview.convert")}</Button>
            <Button variant="outline">{t("common.back")}</Button>
            <Button variant="secondary">{t("settings.preview.review")}</Button>
            <Button variant="ghost">{t("common.reset")}</Button>
            <Button variant="proceed">
              {t("common.next")} <ArrowRight />
            </Button>
          </div>
        </PreviewSection>
        <Separator />
        <PreviewSection title={t("settings.preview.badges")}>
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <span className="text-muted-foreground">{t("settings.preview.formats")}</span>
            <Badge>MP3</Badge>
            <Badge variant="secondary">FLAC</Badge>
            <Badge variant="outline">WAV</Badge>
            <span className="ml-3 text-muted-foreground">{t("settings.preview.status")}</span>
            <Badge variant="success">{t("settings.preview.completed")}</Badge>
            <Badge variant="warning">{t("settings.preview.pending")}</Badge>
          </div>
        </PreviewSection>
        <Separator />
        <PreviewSection title={t("settings.preview.notice")}>
          {/* A sample, not a message for the user: it must not be announced. */}
          <Alert variant="info" role="note">
            <AlertTitle>{t("settings.preview.batchReady")}</AlertTitle>
            <AlertDescription>{t("settings.preview.batchReadyText")}</AlertDescription>
          </Alert>
        </PreviewSection>
        <Separator />
        <PreviewSection title={t("settings.preview.formControls")}>
          <div className="grid gap-3">
            <Input readOnly value="My Album - 01 Track Title.flac" aria-label={t("settings.preview.formControls")} className="ph-no-capture" />
            <Tooltip content={t("settings.preview.keepMetadataTooltip")}>
              <label className="flex w-fit items-center gap-2 text-sm">
                <Checkbox checked={keepMetadata} onCheckedChange={(on) => setKeepMetadata(on === true)} />
                {t("settings.preview.keepMetadata")}
              </label>
            </Tooltip>
          </div>
        </PreviewSection>
        <Separator />
        <PreviewSection title={t("settings.preview.progress")}>
          <Progress value={62} max={100} label={t("settings.preview.encoding")} showValue />
        </PreviewSection>
      </div>
    </SettingsSectionCard>
  );
}
