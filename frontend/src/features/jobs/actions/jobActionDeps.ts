import { openFolderInNative, revealPathInNative } from "../../../lib/nativeOpen";
import { isDesktopApp } from "../../../platform/bridge";
import {
  catalogSidecarApi,
  controlRefusal,
  getPictureSidecarClient,
  getVideoSidecarClient,
  type AudioSidecarHost,
} from "../../sidecar";
import type { JobFlowStores } from "../rows";
import { openModuleLogs } from "./logFolders";
import type { AudioJobApi, ConversionControl, JobActionDeps } from "./types";

/**
 * The picture or video conversion controls, refused while a watch run or a
 * compress job holds the module's lock: those runs are controlled from
 * their own screens.
 */
export function guardedMediaControl(module: "pictures" | "video"): ConversionControl {
  const send = (command: string, payload: unknown): Promise<unknown> => {
    const refusal = controlRefusal(module);
    if (refusal) return Promise.reject(new Error(refusal));
    const client = module === "pictures" ? getPictureSidecarClient() : getVideoSidecarClient();
    return client.send(command, payload);
  };
  return {
    pause: () => send("pause_conversion", {}),
    resume: () => send("resume_conversion", {}),
    cancel: (payload) => send("cancel_conversion", payload),
  };
}

export function audioJobApi(host: AudioSidecarHost | null): AudioJobApi | null {
  if (!host) return null;
  return {
    pause: () => host.pauseConversion(),
    resume: () => host.resumeConversion(),
    cancel: (payload) => host.cancelConversion(payload),
    retryFailedJob: (payload) => host.retryFailedJob(payload),
    cancelMetadataWrite: () => host.cancelMetadataWrite(),
    stopBatchRip: () => host.stopBatchRip(),
    cancelRip: (payload) => host.cancelRip(payload),
    cancelDvdRip: (payload) => host.cancelDvdRip(payload),
  };
}

/** The real module clients and folder openers behind the jobs screen's actions. */
export function createJobActionDeps(
  stores: JobFlowStores,
  audioHost: AudioSidecarHost | null,
  retrySettings: () => Record<string, unknown> = () => ({ savePlayableValidationFailures: true }),
): JobActionDeps {
  return {
    stores,
    desktop: isDesktopApp(),
    audio: audioJobApi(audioHost),
    media: guardedMediaControl,
    catalog: catalogSidecarApi,
    revealPath: revealPathInNative,
    openFolder: (path) => openFolderInNative(path),
    openModuleLogs,
    retrySettings,
    now: Date.now,
  };
}
