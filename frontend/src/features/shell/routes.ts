import { translate, type TranslateFn } from "../i18n";
import { moduleShortName, type ModuleManifest, type ModuleRoute, type SuiteProfile } from "../registry";

export { MODULE_NAME_KEYS, moduleShortName, STICKER_KEYS } from "../registry";

export const FIXED_PATHS = ["/", "/settings", "/jobs", "/watchdog", "/player"] as const;

export type Screen =
  | { kind: "launcher" }
  | { kind: "settings" }
  | { kind: "jobs" }
  | { kind: "watchdog" }
  | { kind: "player" }
  | { kind: "module"; module: ModuleManifest; route: ModuleRoute }
  | { kind: "notFound" };

export interface ResolvedRoute {
  screen: Screen;
  pageTitle: string;
  statusText: string;
}

export interface Availability {
  isModuleAvailable: (id: string) => boolean;
  watchdogEnabled: boolean;
}

function findRoute(profile: SuiteProfile, path: string): { module: ModuleManifest; route: ModuleRoute } | undefined {
  for (const module of profile.modules) {
    const route = module.routes.find((candidate) => candidate.path === path);
    if (route) return { module, route };
  }
  return undefined;
}

/** A path the build knows: a fixed screen or any module's route, switched on or not. */
export function isKnownPath(profile: SuiteProfile, path: string): boolean {
  return (FIXED_PATHS as readonly string[]).includes(path) || findRoute(profile, path) !== undefined;
}

export function homePath(profile: SuiteProfile): string {
  const module = profile.defaultModule ? profile.modules.find((m) => m.id === profile.defaultModule) : undefined;
  return module?.defaultRoute ?? "/";
}

/** The path to show for a location: itself when known, else home. */
export function initialPath(profile: SuiteProfile, locationPath: string): string {
  return isKnownPath(profile, locationPath) ? locationPath : homePath(profile);
}

/** Where a guarded navigation lands: switched-off destinations go home instead. */
export function guardedTarget(profile: SuiteProfile, path: string, availability: Availability): string {
  if (path === "/watchdog" && !availability.watchdogEnabled) return homePath(profile);
  const match = findRoute(profile, path);
  if (match && !availability.isModuleAvailable(match.module.id)) return homePath(profile);
  return path;
}

const english: TranslateFn = (key, params) => translate("en", key, params);

/** A route's sidebar label in the current language, or its manifest label when it has no key. */
export function routeLabel(t: TranslateFn, route: Pick<ModuleRoute, "path" | "label">): string {
  const key = NAV_LABEL_KEYS[route.path];
  return key ? t(key) : route.label;
}

/**
 * The screen for a path with its title-bar and status-bar texts. The texts
 * are in the language of `t`; product names ("Norvo Audio") stay as they are.
 */
export function resolveRoute(profile: SuiteProfile, path: string, availability: Availability, t: TranslateFn = english): ResolvedRoute {
  const fixed = (screen: Screen, key: string): ResolvedRoute => ({ screen, pageTitle: t(key), statusText: t(key) });
  const notFound = fixed({ kind: "notFound" }, "shell.notFound");
  switch (path) {
    case "/": {
      if (profile.defaultModule) break;
      const count = profile.modules.filter((m) => availability.isModuleAvailable(m.id)).length;
      return { screen: { kind: "launcher" }, pageTitle: t("nav.home"), statusText: t("shell.toolsInstalled", { count }) };
    }
    case "/settings":
      return fixed({ kind: "settings" }, "nav.settings");
    case "/jobs":
      return fixed({ kind: "jobs" }, "nav.jobs");
    case "/watchdog":
      return availability.watchdogEnabled ? fixed({ kind: "watchdog" }, "nav.watchdog") : notFound;
    case "/player":
      return fixed({ kind: "player" }, "shell.mediaPlayer");
  }
  const match = findRoute(profile, path);
  if (!match || !availability.isModuleAvailable(match.module.id)) return notFound;
  const label = routeLabel(t, match.route);
  return {
    screen: { kind: "module", ...match },
    pageTitle: `${moduleShortName(t, match.module)} · ${label}`,
    statusText: `${match.module.displayName} · ${label}`,
  };
}

/** Translation keys of the navigation labels, by route path. */
export const NAV_LABEL_KEYS: Readonly<Record<string, string>> = {
  "/audio/convert": "nav.convert",
  "/pictures/convert": "nav.convert",
  "/video/convert": "nav.convert",
  "/audio/compress": "nav.compress",
  "/pictures/compress": "nav.compress",
  "/video/compress": "nav.compress",
  "/audio/rip-cd": "nav.ripCd",
  "/audio/metadata": "nav.metadata",
  "/audio/migrate-library": "nav.migrateLibrary",
  "/audio/quality-guide": "nav.formatGuide",
  "/pictures/optimize-web": "nav.optimizeForWeb",
  "/pictures/icons": "nav.iconMaker",
  "/video/tools": "nav.tools",
  "/hello": "nav.tools",
  "/cleanup/library": "nav.library",
  "/cleanup/organize": "nav.organize",
  "/cleanup/protect": "nav.protect",
  "/cleanup/overview": "nav.overview",
  "/cleanup/sources": "nav.sources",
  "/cleanup/discover": "nav.discover",
  "/cleanup/preserve": "nav.preserve",
  "/cleanup/cleanup": "nav.cleanUp",
  "/cleanup/archive": "nav.archive",
  "/cleanup/review": "nav.review",
  "/cleanup/organize/review": "nav.organizeReview",
  "/cleanup/pictures": "nav.pictures",
};

/** Whether a sidebar entry is highlighted for the current path. */
export function isRouteActive(route: Pick<ModuleRoute, "path" | "activePrefixes">, path: string): boolean {
  if (route.path === path) return true;
  return (route.activePrefixes ?? []).some((prefix) => path === prefix || path.startsWith(`${prefix}/`));
}
