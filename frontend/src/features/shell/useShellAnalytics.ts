import { useEffect, useRef } from "react";
import {
  analyticsConfig,
  ANALYTICS_EVENTS,
  captureAnalyticsEvent,
  durationBucket,
  ensurePosthogInitialized,
  installGlobalErrorReporting,
  moduleFromRoute,
  setAnalyticsSuiteProfile,
  setPosthogCapturingEnabled,
  setPosthogSessionRecordingEnabled,
  takeFirstRun,
  useAnalyticsSettings,
} from "../analytics";
import { FLOW_ACTIVITY, useJobsContext } from "../jobs";
import type { SuiteProfile } from "../registry";
import { analyticsFlowId, startRunReporting } from "./runReporting";

export interface ShellAnalyticsInput {
  profile: SuiteProfile;
  path: string;
  enabledModuleCount: number;
}

function lastSegment(path: string): string {
  const parts = path.split("/").filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1]! : "root";
}

/**
 * The shell's share of analytics: error reporting from the start, the
 * client kept in step with the user's consent, and the session, page and
 * run events. Everything goes through the analytics gate, so nothing leaves
 * a build without an analytics configuration or while the user said no.
 */
export function useShellAnalytics({ profile, path, enabledModuleCount }: ShellAnalyticsInput): void {
  const settings = useAnalyticsSettings();
  const { isActive, replayActive } = settings;
  const jobs = useJobsContext();
  const shellStartedAt = useRef(Date.now());
  const initialRoute = useRef(path);
  const wasActive = useRef<boolean | undefined>(undefined);
  const sessionReported = useRef(false);
  const lastModule = useRef<string | undefined>(undefined);
  // Run events are sent from store callbacks; they read the latest state here.
  const activeRef = useRef(isActive);
  activeRef.current = isActive;

  useEffect(() => installGlobalErrorReporting(), []);

  useEffect(() => {
    setAnalyticsSuiteProfile(profile.id, profile.productName);
  }, [profile.id, profile.productName]);

  // The client follows the consent: started with capturing on and recording
  // as consented while analytics is active, capturing off otherwise.
  useEffect(() => {
    const config = analyticsConfig();
    if (!isActive || !config) {
      setPosthogCapturingEnabled(false);
      setPosthogSessionRecordingEnabled(false);
      return;
    }
    let current = true;
    void ensurePosthogInitialized(config)
      .then(() => {
        if (!current) return;
        setPosthogCapturingEnabled(true);
        setPosthogSessionRecordingEnabled(replayActive);
      })
      .catch(() => {
        // Analytics failures never reach the user.
      });
    return () => {
      current = false;
    };
  }, [isActive, replayActive]);

  useEffect(() => {
    const previous = wasActive.current;
    wasActive.current = isActive;
    if (!isActive) return;
    const options = { isActive: true };
    if (previous === false) {
      void captureAnalyticsEvent(ANALYTICS_EVENTS.analyticsToggled, { enabled: true, source: "consent_or_settings" }, options);
    }
    if (!sessionReported.current) {
      sessionReported.current = true;
      void captureAnalyticsEvent(
        ANALYTICS_EVENTS.sessionStarted,
        { initial_route: initialRoute.current, first_run: takeFirstRun() },
        options,
      );
      void captureAnalyticsEvent(
        ANALYTICS_EVENTS.appReady,
        {
          initial_route: initialRoute.current,
          enabled_module_count: enabledModuleCount,
          startup_duration_bucket: durationBucket(Date.now() - shellStartedAt.current),
        },
        options,
      );
    }
  }, [isActive, enabledModuleCount]);

  useEffect(() => {
    const module = moduleFromRoute(path);
    const moduleChanged = module !== undefined && module !== lastModule.current;
    lastModule.current = module;
    if (!isActive) return;
    const options = { isActive: true };
    void captureAnalyticsEvent(ANALYTICS_EVENTS.pageView, { $current_url: `norvo-app:${path}` }, options);
    if (moduleChanged) {
      void captureAnalyticsEvent(ANALYTICS_EVENTS.moduleOpened, { module_id: module, route_path: path }, options);
    }
    const flow = FLOW_ACTIVITY.find((candidate) => candidate.routes.includes(path));
    if (flow) {
      void captureAnalyticsEvent(
        ANALYTICS_EVENTS.workflowStepViewed,
        { flow_id: analyticsFlowId(flow.id), step_id: lastSegment(path), route_path: path },
        options,
      );
    }
  }, [path, isActive]);

  useEffect(() => {
    if (!jobs) return;
    return startRunReporting({
      getStore: jobs.getStore,
      busyRoutes: jobs.activeRoutes,
      send: (name, properties) => {
        if (activeRef.current) void captureAnalyticsEvent(name, properties, { isActive: true });
      },
    });
  }, [jobs]);
}
