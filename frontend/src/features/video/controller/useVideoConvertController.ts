import { useEffect, useRef, useState } from "react";
import { createVideoSidecarApi, type VideoOperation, type VideoSidecarApi } from "../api/videoSidecarApi";
import type { VideoConvertSettings } from "../model/settings";
import type { VideoCapabilities } from "../model/targets";
import { VideoConvertController } from "./VideoConvertController";

/** The module's one convert controller, kept while any video screen is shown; the route sets its operation. */
export function useVideoConvertController(operation: VideoOperation, settings: VideoConvertSettings, api: VideoSidecarApi): VideoConvertController {
  const settingsRef = useRef(settings);
  useEffect(() => {
    settingsRef.current = settings;
  }, [settings]);
  const [controller] = useState(() => new VideoConvertController({ api, operation, getSettings: () => settingsRef.current }));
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
