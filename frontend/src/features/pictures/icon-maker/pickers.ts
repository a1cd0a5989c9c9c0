import { openPathDialog } from "../../convert-wizard";
import type { TranslateFn } from "../../i18n";
import type { IconMakerController, IconMessage } from "./controller";
import { SOURCE_EXTENSIONS } from "./model";
import { SOURCE_FILE_KEY } from "./useIconMakerController";

export function messageText(t: TranslateFn, message: IconMessage): string {
  return "key" in message ? t(message.key) : message.text;
}

/** The native picker for the source picture. */
export async function pickIconSource(controller: IconMakerController, t: TranslateFn): Promise<void> {
  const [path] = await openPathDialog({
    memoryKey: SOURCE_FILE_KEY,
    title: t("icons.pickSourceTitle"),
    filters: [{ name: t("icons.imagesFilter"), extensions: [...SOURCE_EXTENSIONS] }],
  });
  if (path) controller.chooseSource(path);
}
