import { useEffect, useState } from "react";
import { SettingsSectionCard } from "../../components/PageHeader";
import { Button } from "../../components/ui/button";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../components/ui/select";
import { useT } from "../i18n";
import type { SuiteProfile } from "../registry";
import { openLogFolder, resetModuleSettings } from "./maintenance";

export const RESET_DONE_SHOWN_MS = 1500;

export function DiagnosticsCard({ open = openLogFolder }: { open?: () => Promise<void> }) {
  const t = useT();
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState(false);
  const reveal = async () => {
    setOpening(true);
    setFailed(false);
    try {
      await open();
    } catch (error) {
      console.error("[shell] opening the log folder failed", error);
      setFailed(true);
    } finally {
      setOpening(false);
    }
  };
  return (
    <SettingsSectionCard title={t("settings.diagnostics")} description={t("settings.diagnosticsDescription")}>
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="outline" disabled={opening} onClick={() => void reveal()}>
          {opening ? t("settings.openingLogs") : t("settings.revealLogFolder")}
        </Button>
        {failed && (
          <span role="alert" className="text-sm text-destructive">
            {t("settings.logsOpenFailed")}
          </span>
        )}
      </div>
    </SettingsSectionCard>
  );
}

export function ResetCard({ profile, reset = resetModuleSettings }: { profile: SuiteProfile; reset?: (moduleId: string) => void }) {
  const t = useT();
  const [moduleId, setModuleId] = useState<string | null>(profile.modules[0]?.id ?? null);
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!done) return;
    const timer = setTimeout(() => setDone(false), RESET_DONE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [done]);
  const items = profile.modules.map((module) => ({ value: module.id, label: module.displayName }));
  return (
    <SettingsSectionCard title={t("settings.resetTitle")} description={t("settings.resetDescription")}>
      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-56">
          <Select items={items} value={moduleId} onValueChange={(value) => setModuleId(value)}>
            <SelectTrigger aria-label={t("settings.resetModule")}>
              <SelectValue placeholder={t("settings.chooseModule")} />
            </SelectTrigger>
            <SelectPopup>
              {items.map((item) => (
                <SelectItem key={item.value} value={item.value}>
                  {item.label}
                </SelectItem>
              ))}
            </SelectPopup>
          </Select>
        </div>
        <Button
          variant="outline"
          disabled={moduleId === null}
          onClick={() => {
            if (moduleId === null) return;
            reset(moduleId);
            setDone(true);
          }}
        >
          {done ? t("settings.resetDone") : t("common.reset")}
        </Button>
      </div>
    </SettingsSectionCard>
  );
}
