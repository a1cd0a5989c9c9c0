import { useEffect, useRef, useState } from "react";
import { localStore } from "../../../platform/storage";
import { useFlowStore, type FlowStore } from "../../jobs";
import { createVideoSidecarApi, type VideoOperation, type VideoSidecarApi } from "../api/videoSidecarApi";
import { readVideoSettings, VIDEO_SETTINGS_KEY, type VideoConvertSettings } from "../model/settings";
import type { VideoCapabilities } from "../model/targets";
import { VideoConvertController } from "./VideoConvertController";

/**
 * The module's one convert controller, kept while any video screen is shown;
 * the route sets its operation. Its state is the flow "video.convert", so a
 * run and its results outlive the screen, and a reload of the page.
 */
export function useVideoConvertController(operation: VideoOperation, settings: VideoConvertSettings, api: VideoSidecarApi): VideoConvertController {
  const store = useFlowStore("video.convert");
  const settingsRef = useRef(settings);
  useEffect(() => {
    settingsRef.current = settings;
  }, [settings]);
  const [controller] = useState(() => new VideoConvertController({ api, operation, store, getSettings: () => settingsRef.current }));
  useEffect(() => controller.setOperation(operation), [controller, operation]);
  // The junk-folder setting changes what a scan finds, so the sources are scanned again.
  const skipJunk = settings.skipJunkDirectories;
  const firstJunkSetting = useRef(skipJunk);
  useEffect(() => {
    if (firstJunkSetting.current === skipJunk) return;
    firstJunkSetting.current = skipJunk;
    void controller.scanSources();
  }, [controller, skipJunk]);
  return controller;
}

/** What this computer writes, asked once; null until it answers or when it fails (no restriction then). */
export function useVideoCapabilities(api: VideoSidecarApi): VideoCapabilities | null {
  const [caps, setCaps] = useState<VideoCapabilities | null>(null);
  useEffect(() => {
    let live = true;
    api.getCapabilities<VideoCapabilities>().then(
      (answer) => {
        if (live) setCaps(answer ?? null);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [api]);
  return caps;
}

let sharedApi: VideoSidecarApi | undefined;
export function videoApi(): VideoSidecarApi {
  sharedApi ??= createVideoSidecarApi();
  return sharedApi;
}

/** Carries on, in a new page, the video run a reload cut off (whatever screen the page opens on). */
export function resumeVideoRun(store: FlowStore): Promise<boolean> {
  const operation = store.get<unknown>("runOperation", "convert");
  const settings = readVideoSettings(localStore().getItem(VIDEO_SETTINGS_KEY));
  const controller = new VideoConvertController({ api: videoApi(), operation: operation === "compress" ? "compress" : "convert", store, getSettings: () => settings });
  return controller.resumeInterruptedRun();
}
