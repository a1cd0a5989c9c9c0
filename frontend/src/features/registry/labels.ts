import type { ModuleManifest } from "./types";

/** The current language's translation of a key, as the i18n feature hands it to a screen. */
type TranslateFn = (key: string) => string;

/** Translation keys of the module names, by module id. */
export const MODULE_NAME_KEYS: Readonly<Record<string, string>> = {
  audio: "module.audio",
  pictures: "module.pictures",
  video: "module.video",
  cleanup: "module.catalog",
  hello: "module.hello",
};

/** Translation keys of the sticker badges, by their English text. */
export const STICKER_KEYS: Readonly<Record<string, string>> = {
  "free alpha": "nav.sticker.freeAlpha",
  "free beta": "nav.sticker.freeBeta",
};

/** A module's short name in the current language, or its manifest name when it has no key. */
export function moduleShortName(t: TranslateFn, module: Pick<ModuleManifest, "id" | "shortName">): string {
  const key = MODULE_NAME_KEYS[module.id];
  return key ? t(key) : module.shortName;
}

/** A module's sticker in the current language, or nothing when it has none. */
export function moduleSticker(t: TranslateFn, module: Pick<ModuleManifest, "navSticker">): string | undefined {
  if (!module.navSticker) return undefined;
  const key = STICKER_KEYS[module.navSticker];
  return key ? t(key) : module.navSticker;
}
