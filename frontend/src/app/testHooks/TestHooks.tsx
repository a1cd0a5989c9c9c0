import { useEffect } from "react";
import {
  getCatalogSidecarClient,
  getPictureSidecarClient,
  getVideoSidecarClient,
  moduleLockQueue,
  useAudioSidecar,
  type AudioSidecarHost,
  type ModuleId,
  type ModuleSidecarClient,
} from "../../features/sidecar";
import { explorerDispatcher, type ExplorerDispatcherState } from "../../features/explorer-convert";
import { captureUnderAutomationForTests, setAnalyticsConfigForTests } from "../../features/analytics";
import { setFeedbackOriginForTests } from "../../features/feedback";
import { answerNextOpenDialog, answerNextSaveDialog } from "../../platform/dialog";
import { MediaPreviewHarness, showMediaPreview, type HarnessRequest } from "./MediaPreviewHarness";
import { startMainThreadTrace, stopMainThreadTrace, type TraceResult } from "./mainThreadTrace";
import { runProgressBench, type ProgressBenchOptions, type ProgressBenchResult } from "./progressBench";

type Outcome = { ok: true; value: unknown } | { ok: false; error: string };

export interface NorvoTestHooks {
  /** Settles once the module's process has announced itself. */
  sidecarReady(moduleId: "pictures" | "video" | "cleanup"): Promise<Outcome>;
  /** Sends one command through the module's client (audio: the app's audio host). */
  send(moduleId: string, command: string, payload?: unknown): Promise<Outcome>;
  progressBench(options: ProgressBenchOptions): Promise<ProgressBenchResult>;
  /** Times what holds the page's main thread until `stopTrace`, which answers the stalls and where they went. */
  startTrace(): void;
  stopTrace(): TraceResult | null;
  /** The next open dialog answers with these paths instead of showing. */
  answerNextOpenDialog(paths: string[]): void;
  /** The next save dialog answers with this path instead of showing. */
  answerNextSaveDialog(path: string): void;
  /** Takes a module's run lock as a wizard run would, so the module counts as busy until released. */
  holdModuleLock(moduleId: ModuleId): Promise<Outcome>;
  releaseModuleLock(moduleId: ModuleId): Outcome;
  /** Where the file-manager requests stand once the page has routed every one it has drained. */
  explorerRequests(): Promise<ExplorerDispatcherState>;
  /** Shows the media preview for a file over the window; null takes it away. */
  showMediaPreview(request: HarnessRequest | null): void;
  /**
   * Points the feedback service and the analytics client at a loopback
   * stand-in ("http://127.0.0.1:<port>"); null puts the build's own back.
   */
  setServiceStandIn(origin: string | null): Outcome;
}

declare global {
  interface Window {
    __NORVO_TEST__?: NorvoTestHooks;
  }
}

function genericClient(moduleId: string): ModuleSidecarClient {
  switch (moduleId) {
    case "pictures":
      return getPictureSidecarClient();
    case "video":
      return getVideoSidecarClient();
    case "cleanup":
      return getCatalogSidecarClient();
    default:
      throw new Error(`no module process "${moduleId}"`);
  }
}

const settle = (work: () => Promise<unknown>): Promise<Outcome> =>
  work().then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error: error instanceof Error ? error.message : String(error) }),
  );

const heldLocks = new Map<ModuleId, () => void>();

// Only a loopback origin: the test build's page policy admits nothing else
// beyond the build's own services.
function loopbackOrigin(text: string): string | null {
  try {
    const url = new URL(text);
    return url.protocol === "http:" && url.hostname === "127.0.0.1" && url.pathname === "/" && !url.search ? url.origin : null;
  } catch {
    return null;
  }
}

function setServiceStandIn(origin: string | null): Outcome {
  if (origin === null) {
    setFeedbackOriginForTests(undefined);
    setAnalyticsConfigForTests(undefined);
    return { ok: true, value: null };
  }
  const loopback = loopbackOrigin(origin);
  if (!loopback) return { ok: false, error: `not a loopback origin: ${origin}` };
  setFeedbackOriginForTests(loopback);
  captureUnderAutomationForTests();
  setAnalyticsConfigForTests({ apiKey: "e2e-stand-in", apiHost: loopback });
  return { ok: true, value: loopback };
}

function makeHooks(audio: AudioSidecarHost | null): NorvoTestHooks {
  return {
    sidecarReady: (moduleId) => settle(() => genericClient(moduleId).ready),
    send: (moduleId, command, payload) =>
      settle(() => {
        if (moduleId !== "audio") return genericClient(moduleId).send(command, payload);
        if (!audio) return Promise.reject(new Error("no audio host outside the desktop app"));
        return audio.sendCommand(command, payload);
      }),
    progressBench: (options) => runProgressBench(getPictureSidecarClient(), options),
    startTrace: startMainThreadTrace,
    stopTrace: stopMainThreadTrace,
    answerNextOpenDialog,
    showMediaPreview,
    answerNextSaveDialog,
    setServiceStandIn,
    explorerRequests: () => explorerDispatcher.state(),
    holdModuleLock: (moduleId) =>
      settle(async () => {
        const release = await moduleLockQueue.acquire(moduleId, "wizard", "End-to-end test");
        heldLocks.set(moduleId, release);
        return null;
      }),
    releaseModuleLock: (moduleId) => {
      const release = heldLocks.get(moduleId);
      heldLocks.delete(moduleId);
      release?.();
      return release ? { ok: true, value: null } : { ok: false, error: `no lock held on ${moduleId}` };
    },
  };
}

/**
 * Hands the end-to-end tests and benchmarks a way to reach the app's own
 * module-process clients from WebDriver. Built into test builds only, and
 * even there installed only while the page is under automation.
 */
export default function TestHooks() {
  const { client: audio } = useAudioSidecar();
  useEffect(() => {
    if (navigator.webdriver !== true) return;
    window.__NORVO_TEST__ = makeHooks(audio);
    return () => {
      delete window.__NORVO_TEST__;
    };
  }, [audio]);
  return navigator.webdriver === true ? <MediaPreviewHarness /> : null;
}
