import { useEffect, useMemo, useRef, useState } from "react";
import { createPictureSidecarApi, type PictureOperation, type PictureSidecarApi } from "../api/pictureSidecarApi";
import type { PictureCapabilities } from "../api/contract.gen";
import type { PictureConvertSettings } from "../model/settings";
import { PictureConvertController } from "./PictureConvertController";

/** One controller per operation, kept while the module's screens are shown. */
export function usePictureConvertController(operation: PictureOperation, settings: PictureConvertSettings, api: PictureSidecarApi): PictureConvertController {
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  return useMemo(() => new PictureConvertController({ api, operation, getSettings: () => settingsRef.current }), [api, operation]);
}

/** The output formats this computer writes, from the module's capabilities; empty until they arrive. */
export function useWritablePictureFormats(api: PictureSidecarApi): string[] {
  const [formats, setFormats] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    api
      .getCapabilities<Partial<PictureCapabilities>>()
      .then((caps) => {
        const table = caps?.formats ?? {};
        if (live) setFormats(Object.entries(table).filter(([, support]) => support?.write === true).map(([format]) => format));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [api]);
  return formats;
}

let sharedApi: PictureSidecarApi | undefined;
export function pictureApi(): PictureSidecarApi {
  sharedApi ??= createPictureSidecarApi();
  return sharedApi;
}
