import { useEffect, useMemo, useRef, useState } from "react";
import { localStore } from "../../../platform/storage";
import { useFlowStore, type FlowStore } from "../../jobs";
import { createPictureSidecarApi, type PictureOperation, type PictureSidecarApi } from "../api/pictureSidecarApi";
import type { PictureCapabilities } from "../api/contract.gen";
import { PICTURE_SETTINGS_KEY, readPictureSettings, type PictureConvertSettings } from "../model/settings";
import { PictureConvertController } from "./PictureConvertController";

/**
 * The controller of one operation. The three operations keep their state in
 * the one flow "pictures.convert", so a run and its results outlive the
 * screen, and a reload of the page.
 */
export function usePictureConvertController(operation: PictureOperation, settings: PictureConvertSettings, api: PictureSidecarApi): PictureConvertController {
  const store = useFlowStore("pictures.convert");
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  return useMemo(() => new PictureConvertController({ api, operation, store, getSettings: () => settingsRef.current }), [api, operation, store]);
}

/** Carries on, in a new page, the picture run a reload cut off (whatever screen the page opens on). */
export function resumePictureRun(store: FlowStore): Promise<boolean> {
  const operation = store.get<unknown>("runOperation", "convert");
  const settings = readPictureSettings(localStore().getItem(PICTURE_SETTINGS_KEY));
  const controller = new PictureConvertController({
    api: pictureApi(),
    operation: operation === "compress" || operation === "optimize-web" ? operation : "convert",
    store,
    getSettings: () => settings,
  });
  return controller.resumeInterruptedRun();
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
