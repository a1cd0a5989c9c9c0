import { useEffect, useState, useSyncExternalStore } from "react";
import { rememberedFolder } from "../../convert-wizard";
import { rememberFolder } from "../../convert-wizard";
import { userErrorMessage } from "../../sidecar";
import { createPictureSidecarApi } from "../api/pictureSidecarApi";
import { IconMakerController, type IconMakerApi, type IconMakerState } from "./controller";

export const OUTPUT_FOLDER_KEY = "pictures.icons.output-folder";
export const SOURCE_FILE_KEY = "pictures.icons.source-file";

/** One controller per visit of the screen, with fresh options and the remembered output folder. */
export function useIconMakerController(api?: IconMakerApi): [IconMakerController, IconMakerState] {
  const [controller] = useState(
    () =>
      new IconMakerController({
        api: api ?? createPictureSidecarApi(),
        initialOutputDir: rememberedFolder(OUTPUT_FOLDER_KEY),
        rememberOutputDir: (folder) => rememberFolder(OUTPUT_FOLDER_KEY, folder),
        describeError: userErrorMessage,
      }),
  );
  useEffect(() => controller.attach(), [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  return [controller, state];
}
