import { useId } from "react";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Checkbox, Input, Slider, Switch, Toggle, ToggleGroup } from "../../../components/ui/controls";
import { Tooltip } from "../../../components/ui/tooltip";
import { openFolderInNative } from "../../../lib/nativeOpen";
import { baseName } from "../../../lib/paths";
import { isDesktopApp } from "../../../platform/bridge";
import { openPathDialog } from "../../convert-wizard";
import { useT, type TranslateFn } from "../../i18n";
import { PresetControls } from "../../presets";
import type { IconMakerController, IconMakerState } from "./controller";
import { pickIconSource } from "./pickers";
import {
  ANDROID_DENSITIES,
  colourFromOpacity,
  colourFromPicker,
  ICON_TARGETS,
  isValidPadColor,
  opacityPercent,
  OPTION_SWITCHES,
  padAlpha,
  padNote,
  pickerRgb,
  TARGET_DISPLAY_ORDER,
  TARGET_GROUPS,
  TARGET_INFO,
  TARGET_RECORD,
  TRANSPARENT,
  type AndroidDensity,
  type IconTarget,
} from "./model";
import { OUTPUT_FOLDER_KEY } from "./useIconMakerController";

interface StepProps {
  c: IconMakerController;
  s: IconMakerState;
}

function TooltipButton({ tooltip, onClick, children }: { tooltip: string; onClick: () => void; children: string }) {
  return (
    <Tooltip content={tooltip}>
      <Button variant="outline" size="sm" onClick={onClick}>
        {children}
      </Button>
    </Tooltip>
  );
}

function PadColourField({ c, s, t }: StepProps & { t: TranslateFn }) {
  const id = useId();
  const valid = isValidPadColor(s.padColor);
  const alpha = padAlpha(s.padColor);
  const shown = valid ? s.padColor : TRANSPARENT;
  return (
    <div className="grid gap-2">
      <label htmlFor={id} className="text-sm font-medium">
        {t("icons.pad.label")}
      </label>
      <div className="flex flex-wrap items-center gap-3">
        <input
          type="color"
          aria-label={t("icons.pad.picker")}
          value={pickerRgb(s.padColor)}
          onChange={(event) => c.setPadColor(colourFromPicker(event.target.value, s.padColor))}
          className="h-9 w-12 cursor-pointer rounded border bg-background"
        />
        <div className="w-36">
          <Input id={id} value={s.padColor} aria-invalid={!valid} className="font-mono" onChange={(event) => c.setPadColor(event.target.value)} />
        </div>
        <Button variant="outline" size="sm" onClick={() => c.setPadColor(TRANSPARENT)}>
          {t("icons.pad.transparent")}
        </Button>
        <div className="grid min-w-40 flex-1 gap-1">
          <span className="text-xs text-muted-foreground">{t("icons.pad.opacity", { percent: opacityPercent(s.padColor) })}</span>
          <Slider
            min={0}
            max={255}
            value={alpha}
            aria-label={t("icons.pad.opacityLabel")}
            onValueChange={(value: number | readonly number[]) =>
              c.setPadColor(colourFromOpacity(typeof value === "number" ? value : (value[0] ?? 0), s.padColor))
            }
          />
        </div>
        <div
          data-slot="pad-preview"
          className="relative size-20 overflow-hidden rounded-md border"
          style={{
            backgroundImage:
              "repeating-conic-gradient(var(--color-muted) 0% 25%, var(--color-background) 0% 50%)",
            backgroundSize: "12px 12px",
          }}
        >
          <div className="absolute inset-0" style={{ backgroundColor: shown }} />
          {s.thumbnail && <img src={s.thumbnail} alt="" className="absolute inset-0 size-full object-contain" />}
        </div>
      </div>
      <p className="text-xs text-muted-foreground" data-slot="pad-note">
        {padNote(t, s.padColor)}
      </p>
    </div>
  );
}

function TargetOptions({ c, s, t, target }: StepProps & { t: TranslateFn; target: IconTarget }) {
  const record = TARGET_RECORD[target];
  if (!record) return null;
  const values = s.options[record] as unknown as Record<string, unknown>;
  return (
    <div className="grid gap-2 border-l-2 pl-4">
      {target === "android" && (
        <>
          <label className="grid w-48 gap-1 text-sm">
            {t("icons.opt.androidBackground")}
            <Input
              value={s.options.android.backgroundColor}
              placeholder="#FFFFFF"
              className="font-mono"
              aria-invalid={!isValidPadColor(s.options.android.backgroundColor)}
              onChange={(event) => c.setOption("android", { backgroundColor: event.target.value })}
            />
          </label>
          <div className="grid gap-1 text-sm">
            <span>{t("icons.opt.androidDensities")}</span>
            <ToggleGroup
              multiple
              aria-label={t("icons.opt.androidDensities")}
              value={s.options.android.densities}
              onValueChange={(value) =>
                c.setOption("android", { densities: ANDROID_DENSITIES.filter((d: AndroidDensity) => (value as readonly string[]).includes(d)) })
              }
            >
              {ANDROID_DENSITIES.map((density) => (
                <Toggle key={density} value={density}>
                  {density}
                </Toggle>
              ))}
            </ToggleGroup>
          </div>
        </>
      )}
      {OPTION_SWITCHES[record].map((option) => (
        <label key={option.key} className="flex items-center gap-2 text-sm">
          <Checkbox checked={values[option.key] === true} onCheckedChange={(on) => c.setOption(record, { [option.key]: on === true })} />
          {option.labelKey ? t(option.labelKey) : option.fileName}
        </label>
      ))}
    </div>
  );
}

function TargetsCard({ c, s, t }: StepProps & { t: TranslateFn }) {
  return (
    <Card>
      <CardHeader className="grid gap-1">
        <CardTitle>{t("icons.targets.title")}</CardTitle>
        <CardDescription>{t("icons.targets.description")}</CardDescription>
      </CardHeader>
      <CardPanel className="grid gap-3">
        <div className="flex flex-wrap gap-2">
          {TARGET_GROUPS.map((group) => (
            <TooltipButton
              key={group.id}
              tooltip={t("icons.group.tooltip", { group: t(group.labelKey).toLocaleLowerCase() })}
              onClick={() => c.selectTargets(group.targets)}
            >
              {t(group.labelKey)}
            </TooltipButton>
          ))}
          <TooltipButton tooltip={t("icons.group.allTooltip")} onClick={() => c.selectTargets(ICON_TARGETS)}>
            {t("icons.group.all")}
          </TooltipButton>
          <TooltipButton tooltip={t("icons.group.noneTooltip")} onClick={() => c.selectTargets([])}>
            {t("icons.group.none")}
          </TooltipButton>
        </div>
        <ul className="grid gap-2">
          {TARGET_DISPLAY_ORDER.map((target) => {
            const selected = s.targets.includes(target);
            const info = TARGET_INFO[target];
            return (
              <li key={target} data-target={target} className="grid gap-2 rounded-lg border p-3">
                <label className="flex items-center gap-2 text-sm font-medium">
                  <Checkbox checked={selected} onCheckedChange={(on) => c.toggleTarget(target, on === true)} />
                  {t(info.labelKey)}
                  {info.hint && <span className="font-mono text-xs text-muted-foreground">{info.hint}</span>}
                </label>
                {selected && info.hasOptions && <TargetOptions c={c} s={s} t={t} target={target} />}
              </li>
            );
          })}
        </ul>
      </CardPanel>
    </Card>
  );
}

export function IconOptionsStep({ c, s }: StepProps) {
  const t = useT();
  const generating = s.status === "running";
  const browse = async () => {
    if (!isDesktopApp()) return;
    const [folder] = await openPathDialog({ memoryKey: OUTPUT_FOLDER_KEY, title: t("icons.output.dialogTitle"), directory: true });
    if (folder) c.setOutputDir(folder);
  };
  return (
    <div className="grid gap-4">
      <Card>
        <CardHeader className="grid gap-1">
          <CardTitle>{t("icons.output.title")}</CardTitle>
          <CardDescription>{t("icons.output.description")}</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-4">
          <div className="flex flex-wrap items-center gap-3">
            <div className="grid min-w-0 flex-1 gap-0.5">
              <span className="text-sm font-medium">{t("icons.sourceImage")}</span>
              <span className="ph-no-capture truncate text-sm">{s.sourcePath ? baseName(s.sourcePath) : t("icons.noSource")}</span>
              {s.sourcePath && <span className="ph-no-capture truncate text-xs text-muted-foreground">{s.sourcePath}</span>}
            </div>
            <Button variant="outline" onClick={() => void pickIconSource(c, t).catch(() => {})}>
              {t("icons.changeImage")}
            </Button>
          </div>
          <div className="grid gap-1">
            <span className="text-sm font-medium">{t("icons.outputFolder")}</span>
            <div className="flex flex-wrap gap-2">
              <Input
                aria-label={t("icons.outputFolder")}
                className="ph-no-capture min-w-60 flex-1"
                value={s.outputDir}
                placeholder={t("icons.output.placeholder")}
                onChange={(event) => c.setOutputDir(event.target.value)}
              />
              <Button variant="outline" onClick={() => void browse().catch(() => {})}>
                {t("icons.output.browse")}
              </Button>
              {s.outputDir.trim() !== "" && (
                <Button variant="ghost" onClick={() => void openFolderInNative(s.outputDir)}>
                  {t("icons.openOutput")}
                </Button>
              )}
            </div>
          </div>
          <PadColourField c={c} s={s} t={t} />
          <label className="flex items-start gap-3">
            <Switch checked={s.allowUpscale} onCheckedChange={(on) => c.setAllowUpscale(on)} />
            <span className="grid gap-0.5">
              <span className="text-sm font-medium">{t("icons.allowUpscale")}</span>
              <span className="text-xs text-muted-foreground">{t("icons.allowUpscaleHelp")}</span>
            </span>
          </label>
        </CardPanel>
      </Card>
      <TargetsCard c={c} s={s} t={t} />
      <PresetControls
        operation="pictures.icons"
        settings={c.presetSettings() as unknown as Record<string, unknown>}
        onApply={(settings) => c.applyPreset(settings)}
        disabled={generating}
      />
    </div>
  );
}
