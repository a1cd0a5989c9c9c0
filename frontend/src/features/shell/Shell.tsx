import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { BlockingThrobberProvider } from "../../components/BlockingThrobber";
import { publishFirstLaunchPending } from "../../lib/firstLaunchGate";
import { installPlaybackListener } from "../../lib/playback";
import { readShellSetting, writeShellSetting } from "../../lib/shellSettings";
import { SUITE_LINKS } from "../../lib/suiteLinks";
import { useSettingsVersion } from "../../lib/useSettingsVersion";
import { openExternalUrl } from "../../platform/openExternalUrl";
import { useAnalyticsSettings } from "../analytics";
import { ExplorerRequestDispatcher } from "../explorer-convert";
import { FirstLaunchDialog, useFirstLaunchStep, useTermsAccepted } from "../first-launch";
import { availableModules, isProductAvailable, isWatchdogEnabled, ModuleRegistry, type SuiteProfile } from "../registry";
import { ConvertModeToggle, useConvertModeSidebarSlot } from "../convert-wizard";
import { JobsScreen, useActiveFlowRoutes, useFlowStore } from "../jobs";
import { PlayerScanOverlay, PlayerScreen } from "../player";
import { SettingsScreen } from "../settings";
import { runStartupUpdateCheck } from "../updates";
import { WatchdogScreen } from "../watchdog";
import { useT } from "../i18n";
import { describeSidecarError, useSidecarHost } from "../sidecar";
import { ErrorBoundary, type BoundaryReport } from "./ErrorBoundary";
import { ModuleScreenHost } from "./ModuleScreenHost";
import { useResumeInterruptedRuns } from "./useResumeInterruptedRuns";
import { NoticeStack, type DisplayNotice } from "./NoticeStack";
import { moduleShortName, resolveRoute, type Availability } from "./routes";
import { LauncherScreen, NotFoundScreen } from "./screens";
import { Sidebar } from "./Sidebar";
import { busyModuleNames, StatusBar } from "./StatusBar";
import { cpuFigure, TitleBar } from "./TitleBar";
import { useRouter } from "./useRouter";
import { useShellAnalytics } from "./useShellAnalytics";
import { useShellNotices } from "./useShellNotices";
import { windowControls } from "../desktop";

export const SUITE_WEBSITE = SUITE_LINKS.website;

// Developer builds animate the "running" mock preset. The condition is
// `isDevBuild` spelled out, so it is settled within this file when the page
// is built and other builds leave the ticker's code out of the bundle.
const DevPresetTicker = import.meta.env.VITE_NORVO_DEV_BUILD === "1" ? lazy(() => import("../dev-mode").then((devMode) => ({ default: devMode.DevPresetTicker }))) : null;

export interface ShellProps {
  profile?: SuiteProfile;
  onBoundaryError?: (report: BoundaryReport) => void;
}

/**
 * The title bar with the audio run's CPU figure. The worker statistics change
 * with every progress frame, so only this bar subscribes to them, never the
 * whole shell.
 */
function LiveTitleBar({ audioConvertActive, ...props }: { productName: string; pageTitle: string; jobsActive: boolean; audioConvertActive: boolean }) {
  const audioConvert = useFlowStore("audio.convert");
  const workerStats = useSyncExternalStore(
    (listener) => audioConvert.subscribe("workerStats", listener),
    () => audioConvert.get<unknown>("workerStats", null),
  );
  const cpuPercent = audioConvertActive && workerStats !== null && typeof workerStats === "object" ? cpuFigure((workerStats as { totalCpuPct?: unknown }).totalCpuPct) : undefined;
  return <TitleBar {...props} cpuPercent={cpuPercent} />;
}

export function Shell({ profile = ModuleRegistry, onBoundaryError }: ShellProps) {
  const t = useT();
  const settingsVersion = useSettingsVersion();
  const watchdogEnabled = isWatchdogEnabled();
  // The settings version is a dependency on purpose: product switches live in
  // the settings store, and every write bumps it.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the settings version stands for the product switches read inside.
  const modules = useMemo(() => availableModules(profile), [profile, settingsVersion]);
  const availability = useMemo<Availability>(
    () => ({ isModuleAvailable: (id) => isProductAvailable(id), watchdogEnabled }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- as above: a settings write can switch a product.
    [watchdogEnabled, settingsVersion],
  );
  const router = useRouter(profile, availability);
  const resolved = resolveRoute(profile, router.path, availability, t);
  const storedCollapsed = readShellSetting("sidebarCollapsed");
  const collapsed = storedCollapsed ?? modules.length === 1;
  const { notices, dismiss } = useShellNotices();
  const { fatalErrors, dismissFatal } = useSidecarHost();
  useShellAnalytics({ profile, path: router.path, enabledModuleCount: modules.length });

  useEffect(() => installPlaybackListener(), []);
  useResumeInterruptedRuns(modules);

  // While the first-launch dialog waits for an answer no routed screen is
  // shown, and work that must wait for it (file-manager requests, the
  // start-up update check) follows the published signal.
  const analyticsSettings = useAnalyticsSettings();
  const firstLaunchStep = useFirstLaunchStep();
  const { accepted: termsAccepted } = useTermsAccepted();
  const offeredModuleIds = useMemo(() => modules.map((module) => module.id), [modules]);
  useEffect(() => publishFirstLaunchPending(firstLaunchStep !== null), [firstLaunchStep]);
  // The quiet update check waits for the welcome and runs once for the
  // shell's life; the check itself also keeps to once per session.
  const startupCheckAsked = useRef(false);
  useEffect(() => {
    if (startupCheckAsked.current || !termsAccepted || firstLaunchStep !== null) return;
    startupCheckAsked.current = true;
    void runStartupUpdateCheck();
  }, [termsAccepted, firstLaunchStep]);

  // The chrome reads the same activity table as the jobs screen, so a run
  // shows in the title bar, the sidebar and the status bar the moment its
  // flow becomes active.
  const activeRoutes = useActiveFlowRoutes();
  const jobsActive = activeRoutes.size > 0;
  const busyNames = useMemo(() => busyModuleNames(modules, activeRoutes, (module) => moduleShortName(t, module)), [modules, activeRoutes, t]);

  // Module-process failures are worded for the user here; their internal
  // text stays behind "Show details".
  const displayNotices = useMemo<DisplayNotice[]>(() => {
    // Two failures of the same millisecond still need ids of their own.
    const seen = new Map<number, number>();
    const fatalId = (receivedAt: number): string => {
      const count = seen.get(receivedAt) ?? 0;
      seen.set(receivedAt, count + 1);
      return count === 0 ? `f-${receivedAt}` : `f-${receivedAt}-${count}`;
    };
    return [
      ...fatalErrors.map((fatal) => ({
        id: fatalId(fatal.receivedAt),
        level: "error",
        source: fatal.moduleId,
        message: describeSidecarError(fatal.message),
        detail: fatal.detail,
        receivedAt: fatal.receivedAt,
      })),
      ...notices.map((notice) => ({ ...notice, id: `n-${notice.id}` })),
    ];
  }, [fatalErrors, notices]);
  const dismissDisplayed = useCallback(
    (id: string) =>
      id.startsWith("f-") ? dismissFatal(Number.parseInt(id.slice(2), 10)) : dismiss(Number(id.slice(2))),
    [dismiss, dismissFatal],
  );

  // The player is mounted the first time its route opens and then kept,
  // hidden and inert, so playback and the queue survive navigation.
  const onPlayerRoute = router.path === "/player" && firstLaunchStep === null;
  const [playerMounted, setPlayerMounted] = useState(false);
  if (onPlayerRoute && !playerMounted) setPlayerMounted(true);

  const setCollapsed = (value: boolean) => writeShellSetting("sidebarCollapsed", value);

  const screen = (() => {
    const { screen: current } = resolved;
    switch (current.kind) {
      case "launcher":
        return (
          <LauncherScreen
            profile={profile}
            isAvailable={(id) => availability.isModuleAvailable(id)}
            onOpenModule={(module) => {
              if (collapsed) setCollapsed(false);
              router.navigateGuarded(module.defaultRoute);
            }}
            onReadMore={() => void openExternalUrl(SUITE_LINKS.website)}
          />
        );
      case "settings":
        return <SettingsScreen profile={profile} />;
      case "jobs":
        return <JobsScreen modules={modules} navigate={router.navigateGuarded} />;
      case "watchdog":
        return <WatchdogScreen />;
      case "player":
        return null;
      case "module":
        return <ModuleScreenHost module={current.module} path={router.path} navigate={router.navigateGuarded} />;
      case "notFound":
        return <NotFoundScreen path={router.path} />;
    }
  })();

  const modeSlot = useConvertModeSidebarSlot();
  const modeToggle = modeSlot
    ? {
        compact: <ConvertModeToggle compact mode={modeSlot.mode} onChange={modeSlot.onChange} />,
        full: <ConvertModeToggle mode={modeSlot.mode} onChange={modeSlot.onChange} />,
      }
    : undefined;

  const accentStyle = profile.accentColor ? ({ "--profile-accent": profile.accentColor } as CSSProperties) : undefined;

  return (
    <div className="flex h-full flex-col" style={accentStyle} data-slot="shell">
      {DevPresetTicker && (
        <Suspense fallback={null}>
          <DevPresetTicker />
        </Suspense>
      )}
      <ExplorerRequestDispatcher
        termsAccepted={termsAccepted}
        consentAnswered={!analyticsSettings.isAvailable || analyticsSettings.consentResolved}
        modules={offeredModuleIds}
        navigate={router.navigate}
      />
      <LiveTitleBar productName={profile.productName} pageTitle={resolved.pageTitle} jobsActive={jobsActive} audioConvertActive={activeRoutes.has("/audio/convert")} />
      <div className="flex min-h-0 flex-1">
        <Sidebar
          profile={profile}
          modules={modules}
          path={router.path}
          navigate={router.navigateGuarded}
          collapsed={collapsed}
          onCollapsedChange={setCollapsed}
          watchdogEnabled={watchdogEnabled}
          busyPaths={activeRoutes}
          modeToggle={modeToggle}
        />
        <main className="min-h-0 flex-1 overflow-auto">
          <ErrorBoundary routePath={router.path} onError={onBoundaryError}>
            <BlockingThrobberProvider className="h-full">
              <FirstLaunchDialog step={firstLaunchStep} analytics={analyticsSettings} productName={profile.productName} onQuit={windowControls.close} />
              <PlayerScanOverlay />
              {firstLaunchStep !== null || router.path === "/player" ? null : screen}
              {playerMounted ? (
                <div className="h-full" hidden={!onPlayerRoute} inert={!onPlayerRoute} data-slot="player-route">
                  <PlayerScreen shown={onPlayerRoute} />
                </div>
              ) : null}
            </BlockingThrobberProvider>
          </ErrorBoundary>
        </main>
      </div>
      <StatusBar statusText={resolved.statusText} busyModuleNames={busyNames} anyActive={jobsActive} />
      <NoticeStack notices={displayNotices} onDismiss={dismissDisplayed} />
    </div>
  );
}
