import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { isDesktopApp } from "../../platform/bridge";
import { useFlowStore } from "../jobs";
import { ModuleRegistry } from "../registry";
import { getPictureSidecarClient, getVideoSidecarClient, LockedAudioSidecarHost, moduleLockQueue, useAudioSidecar, type AudioSidecarHost } from "../sidecar";
import { startWatchdogBridge } from "./bridge/bridge";
import { mediaWatchClient, type AudioWatchClient, type MediaWatchClient } from "./engine/clients";
import { WatchdogController } from "./engine/controller";
import { WatchdogScheduler } from "./engine/scheduler";
import { openSourceActions } from "./engine/sourceActions";
import { scanWatchCandidates } from "./model/scan";
import { openWatchdogStore } from "./model/store";

// Builds the watch engine once the front end starts, and offers it to the
// Watchdog screen.

export interface WatchdogContextValue {
  controller: WatchdogController | null;
  loadError: string | null;
}

export const WatchdogContext = createContext<WatchdogContextValue>({ controller: null, loadError: null });

export function useWatchdog(): WatchdogContextValue {
  return useContext(WatchdogContext);
}

/** The audio commands a watch run sends, without the lock rules of the audio screens. */
export function audioWatchClient(host: AudioSidecarHost): AudioWatchClient {
  const raw = host instanceof LockedAudioSidecarHost;
  return {
    prepareBatch: (request) => host.prepareBatch(request),
    runConversion: (request) => (raw ? host.runConversionRaw(request) : host.runConversion(request)),
    getConversionResultWindow: (request) => host.getConversionResultWindow(request),
    cancelConversion: (request) => (raw ? host.cancelConversionRaw(request) : host.cancelConversion(request)),
    onProgress: (listener) => host.onProgress(listener),
  };
}

function profileHas(id: string): boolean {
  return ModuleRegistry.modules.some((module) => module.id === id);
}

export function WatchdogProvider({ children }: { children: ReactNode }) {
  const { client: audioHost } = useAudioSidecar();
  const flow = useFlowStore("watchdog");
  const [value, setValue] = useState<WatchdogContextValue>({ controller: null, loadError: null });

  useEffect(() => {
    let disposed = false;
    let scheduler: WatchdogScheduler | undefined;
    let stopBridge: (() => void) | undefined;
    const audio = audioHost ? audioWatchClient(audioHost) : undefined;
    let pictures: MediaWatchClient | undefined;
    let video: MediaWatchClient | undefined;
    void (async () => {
      try {
        const persistence = await openWatchdogStore();
        const controller = new WatchdogController({
          persistence,
          scanner: { listCandidates: (watch) => scanWatchCandidates(watch) },
          clients: {
            audio: () => audio,
            pictures: () => (profileHas("pictures") ? (pictures ??= mediaWatchClient(getPictureSidecarClient(), "pictures")) : undefined),
            video: () => (profileHas("video") ? (video ??= mediaWatchClient(getVideoSidecarClient(), "video")) : undefined),
          },
          gate: moduleLockQueue,
          flow,
          sourceActions: openSourceActions(),
        });
        await controller.hydrate();
        if (disposed) return;
        scheduler = new WatchdogScheduler(controller);
        scheduler.start();
        setValue({ controller, loadError: null });
        // Outside the desktop window there is no host to answer through.
        if (isDesktopApp()) {
          try {
            const stop = await startWatchdogBridge(controller);
            if (disposed) stop();
            else stopBridge = stop;
          } catch (error) {
            console.error("[watchdog] the automation bridge stays off", error);
          }
        }
      } catch (error) {
        if (disposed) return;
        const message = error instanceof Error && error.message ? error.message : "Watchdog could not load saved watches.";
        setValue({ controller: null, loadError: message });
      }
    })();
    return () => {
      disposed = true;
      scheduler?.stop();
      stopBridge?.();
    };
  }, [audioHost, flow]);

  return <WatchdogContext.Provider value={value}>{children}</WatchdogContext.Provider>;
}
