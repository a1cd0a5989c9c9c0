import { useEffect, useMemo, useRef } from "react";
import { addFoldersToCatalog } from "../../lib/catalogSources";
import { pushShellNotice } from "../../lib/notices";
import { captureAnalyticsEvent, readAnalyticsSettings } from "../analytics";
import { catalogSidecarApi } from "../sidecar";
import { waitForExplorerConvertBinding } from "./bindingRegistry";
import { ExplorerDispatcher } from "./dispatcher";
import { ackExplorerRequest, drainExplorerRequests, listenExplorerRequests, statPathEntries } from "./host";

/** The dispatcher of this page: its handled set and queue outlive any one mount. */
export const explorerDispatcher = new ExplorerDispatcher({
  drain: drainExplorerRequests,
  ack: ackExplorerRequest,
  listen: listenExplorerRequests,
  statPaths: (paths) => statPathEntries(paths),
  waitForBinding: (module, timeoutMs) => waitForExplorerConvertBinding(module, timeoutMs),
  addFolders: (folders) =>
    addFoldersToCatalog(folders, {
      registerRoot: (payload) => catalogSidecarApi.catalogRegisterRoot(payload),
      confirm: (message) => window.confirm(message),
    }),
  notify: (notice) => void pushShellNotice(notice),
  capture: (event, properties) => void captureAnalyticsEvent(event, properties, { isActive: readAnalyticsSettings().isActive }),
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

export interface ExplorerRequestDispatcherProps {
  termsAccepted: boolean;
  consentAnswered: boolean;
  /** The module ids this build offers. */
  modules: readonly string[];
  navigate: (path: string) => void;
  dispatcher?: ExplorerDispatcher;
}

/** Takes file-manager requests in for as long as the shell is mounted; it shows nothing itself. */
export function ExplorerRequestDispatcher({ termsAccepted, consentAnswered, modules, navigate, dispatcher = explorerDispatcher }: ExplorerRequestDispatcherProps) {
  // Navigation follows the router without restarting the dispatcher; only
  // the welcome, the consent and the modules on offer do.
  const navigateRef = useRef(navigate);
  useEffect(() => {
    navigateRef.current = navigate;
  }, [navigate]);
  const moduleKey = [...modules].sort().join(",");
  const moduleSet = useMemo(() => new Set(moduleKey === "" ? [] : moduleKey.split(",")), [moduleKey]);
  useEffect(
    () => dispatcher.start({ termsAccepted, consentAnswered, modules: moduleSet, navigate: (path) => navigateRef.current(path) }),
    [dispatcher, termsAccepted, consentAnswered, moduleSet],
  );
  return null;
}
