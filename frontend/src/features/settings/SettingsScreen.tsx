import { startTransition, useEffect, useMemo, useState } from "react";
import { PageHeader } from "../../components/PageHeader";
import { useSettingsVersion } from "../../lib/useSettingsVersion";
import { isDevBuild } from "../../platform/buildInfo";
import { sessionStore, type KeyValueStorage } from "../../platform/storage";
import { useT } from "../i18n";
import { isProductAvailable, moduleShortName, moduleSticker, type ModuleManifest, type PanelLoader, type SuiteProfile } from "../registry";
import { AppearanceCards } from "./AppearanceCards";
import { GeneralCards } from "./GeneralCards";
import { loadDevModePanel } from "./panels";
import { PanelSlot, type PanelTexts } from "./PanelSlot";
import { SettingsTabList, type TabEntry } from "./SettingsTabs";
import { APPEARANCE_TAB, DEV_MODE_TAB, GENERAL_TAB, initialTab, isShownTab, storeTab, tabLayout, tabName } from "./tabs";

export interface SettingsScreenProps {
  profile: SuiteProfile;
  /** Whether this is a developer build (it adds the Dev Mode tab). */
  devBuild?: boolean;
  /** Where the selected tab is kept for the session. */
  storage?: KeyValueStorage;
  devModePanel?: PanelLoader;
}

function TabPanel({ id, selected, children }: { id: string; selected: boolean; children: React.ReactNode }) {
  const name = tabName(id);
  return (
    <div role="tabpanel" id={`settings-panel-${name}`} aria-labelledby={`settings-tab-${name}`} hidden={!selected} className="grid gap-4">
      {children}
    </div>
  );
}

export function SettingsScreen({ profile, devBuild = isDevBuild, storage = sessionStore(), devModePanel = loadDevModePanel }: SettingsScreenProps) {
  const t = useT();
  // Product switches live in the settings store: every write recomputes the
  // tabs, so switching a module on or off adds or removes its tab at once.
  const settingsVersion = useSettingsVersion();
  const layout = useMemo(
    () => tabLayout(profile.modules, (id) => isProductAvailable(id), devBuild),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the settings version stands for the product switches read inside.
    [profile, devBuild, settingsVersion],
  );
  const [chosen, setChosen] = useState(() => initialTab(layout, storage));
  // A tab that is no longer shown (its module switched off) falls back to
  // General at once, before the next paint.
  const selected = isShownTab(chosen, layout) ? chosen : GENERAL_TAB;
  const [visited, setVisited] = useState<ReadonlySet<string>>(() => new Set([selected]));

  useEffect(() => {
    if (selected !== chosen) setChosen(selected);
    storeTab(selected, storage);
  }, [selected, chosen, storage]);

  // The tab switches at once; building a panel for the first time is a
  // transition, so the page stays responsive while a large panel mounts.
  const select = (id: string) => {
    setChosen(id);
    startTransition(() => setVisited((seen) => (seen.has(id) ? seen : new Set(seen).add(id))));
  };

  const moduleTexts: PanelTexts = { loading: t("settings.loadingModule"), failedDesktop: t("settings.panelFailedDesktop"), failedBrowser: t("settings.panelFailedBrowser") };
  const devTexts: PanelTexts = { loading: t("settings.loadingDevMode"), failedDesktop: t("settings.devModeFailedDesktop"), failedBrowser: t("settings.devModeFailedBrowser") };
  const modulePanel = (module: ModuleManifest) => module.settingsPanel && <PanelSlot name={module.id} loader={module.settingsPanel} texts={moduleTexts} />;

  const tabs: TabEntry[] = [
    { id: GENERAL_TAB, label: t("settings.general"), accent: "var(--primary)" },
    { id: APPEARANCE_TAB, label: t("settings.appearance"), accent: "var(--primary)" },
    ...layout.moduleTabs.map((module) => ({ id: module.id, label: moduleShortName(t, module), sticker: moduleSticker(t, module), accent: module.accentColor || "var(--primary)" })),
    ...(layout.devBuild ? [{ id: DEV_MODE_TAB, label: t("settings.devMode"), accent: "var(--primary)" }] : []),
  ];
  // A panel is built the first time its tab is shown and then kept, so its
  // state survives switching tabs.
  const shown = (id: string) => visited.has(id);

  return (
    <section className="mx-auto grid max-w-4xl gap-4 p-6" data-slot="settings-screen">
      <PageHeader title={t("settings.title")} subtitle={t("settings.subtitle")} />
      <SettingsTabList label={t("settings.tabs")} tabs={tabs} selected={selected} onSelect={select} />
      <TabPanel id={GENERAL_TAB} selected={selected === GENERAL_TAB}>
        <GeneralCards profile={profile} />
        {layout.generalPanelModule && modulePanel(layout.generalPanelModule)}
      </TabPanel>
      <TabPanel id={APPEARANCE_TAB} selected={selected === APPEARANCE_TAB}>
        {shown(APPEARANCE_TAB) && <AppearanceCards />}
      </TabPanel>
      {layout.moduleTabs.map((module) => (
        <TabPanel key={module.id} id={module.id} selected={selected === module.id}>
          {shown(module.id) && modulePanel(module)}
        </TabPanel>
      ))}
      {layout.devBuild && (
        <TabPanel id={DEV_MODE_TAB} selected={selected === DEV_MODE_TAB}>
          {shown(DEV_MODE_TAB) && <PanelSlot name="dev-mode" loader={devModePanel} texts={devTexts} />}
        </TabPanel>
      )}
    </section>
  );
}
