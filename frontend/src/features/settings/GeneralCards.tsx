import type { ComponentType } from "react";
import { SettingsSectionCard } from "../../components/PageHeader";
import { Switch } from "../../components/ui/controls";
import { useSettingsVersion } from "../../lib/useSettingsVersion";
import { AiAssistantCard } from "../ai-assistant";
import { AnalyticsCard } from "../analytics";
import { FeedbackCard } from "../feedback";
import { useT } from "../i18n";
import { UpdatesCard } from "../updates";
import { DiagnosticsCard, ResetCard } from "./MaintenanceCards";
import { isProductEnabled, isWatchdogEnabled, setProductEnabled, setWatchdogEnabled, type SuiteProfile } from "../registry";

/** Translation keys of the product lines under the module names. */
const TAGLINE_KEYS: Readonly<Record<string, string>> = {
  audio: "settings.tagline.audio",
  pictures: "settings.tagline.pictures",
  video: "settings.tagline.video",
  cleanup: "settings.tagline.catalog",
};

function ProductsCard({ profile }: GeneralCardProps) {
  const t = useT();
  useSettingsVersion();
  const rows = [
    ...profile.modules.map((module) => ({
      id: module.id,
      name: module.displayName,
      tagline: TAGLINE_KEYS[module.id] ? t(TAGLINE_KEYS[module.id]!) : module.tagline,
      on: isProductEnabled(module.id),
      set: (on: boolean) => setProductEnabled(module.id, on),
    })),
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

/** Shown only when the build has analytics; the card itself renders nothing otherwise. */
function UsageAnalyticsCard() {
  const t = useT();
  return <AnalyticsCard t={t} />;
}

export interface GeneralCardProps {
  profile: SuiteProfile;
}

/** The General tab's cards, top to bottom. */
export const GENERAL_CARD_ORDER = ["ai-assistant", "updates", "file-manager", "products", "reset", "diagnostics", "analytics", "feedback"] as const;
export type GeneralCardId = (typeof GENERAL_CARD_ORDER)[number];

// The cards this build has. A feature that brings one of the others adds
// its line here; the order above decides where it shows.
export const GENERAL_CARDS: Partial<Record<GeneralCardId, ComponentType<GeneralCardProps>>> = {
  "ai-assistant": AiAssistantCard,
  updates: () => <UpdatesCard />,
  products: ProductsCard,
  reset: ({ profile }) => <ResetCard profile={profile} />,
  diagnostics: () => <DiagnosticsCard />,
  analytics: UsageAnalyticsCard,
  feedback: () => <FeedbackCard />,
};

export function GeneralCards({ profile, cards = GENERAL_CARDS }: GeneralCardProps & { cards?: Partial<Record<GeneralCardId, ComponentType<GeneralCardProps>>> }) {
  return (
    <>
      {GENERAL_CARD_ORDER.map((id) => {
        const Card = cards[id];
        return Card ? <Card key={id} profile={profile} /> : null;
      })}
    </>
  );
}
