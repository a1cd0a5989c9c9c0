import {
  CircleHelp,
  Compass,
  Disc,
  FileHeadphone,
  Film,
  FolderKanban,
  Globe,
  Image,
  Images,
  Library,
  ListChecks,
  Minimize2,
  Music,
  ShieldCheck,
  Sparkles,
  Tags,
  WandSparkles,
  Wrench,
} from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { ModuleManifest, ModuleRoute, PanelLoader, ScreenLoader } from "../features/registry";
import type { RunResumerLoader } from "../features/jobs";
import { AudioPlanEditor } from "../features/audio/watchPlan";
import { PicturePlanEditor } from "../features/pictures/watchPlan";
import { VideoPlanEditor } from "../features/video/watchPlan";

// The modules of the suite as the app composes them. Each module's screens,
// settings panel and resumer load on first use, so a module's code is its
// own chunk; the watch-plan editors are small and handed over ready.

const GUI_ARGS = ["--gui"];

const audioScreen: ScreenLoader = () => import("../features/audio").then((m) => m.AudioModuleShell);
const picturesScreen: ScreenLoader = () => import("../features/pictures").then((m) => m.PicturesModuleShell);
const videoScreen: ScreenLoader = () => import("../features/video").then((m) => m.VideoModuleShell);
const cleanupScreen: ScreenLoader = () => import("../features/catalog").then((m) => m.CleanupModuleShell);

const audioPanel: PanelLoader = () => import("../features/audio").then((m) => m.AudioSettingsPanel);
const picturesPanel: PanelLoader = () => import("../features/pictures").then((m) => m.PicturesSettingsPanel);
const videoPanel: PanelLoader = () => import("../features/video").then((m) => m.VideoSettingsPanel);
const cleanupPanel: PanelLoader = () => import("../features/catalog").then((m) => m.CleanupSettingsPanel);

function route(
  component: ScreenLoader,
  path: string,
  label: string,
  icon: LucideIcon,
  flags: Pick<ModuleRoute, "hiddenFromSidebar" | "activePrefixes"> = {},
): ModuleRoute {
  return { path, label, icon, component, ...flags };
}

const hidden = { hiddenFromSidebar: true };

export const MANIFESTS: readonly ModuleManifest[] = [
  {
    id: "audio",
    displayName: "Norvo Audio",
    shortName: "Audio",
    accentColor: "var(--primary)",
    icon: Music,
    tagline: "Convert audio, rip CDs, and clean up metadata.",
    sidecar: { binaryName: "norvo-audio-sidecar", protocolVersion: 1, bootArgs: GUI_ARGS },
    routes: [
      route(audioScreen, "/audio/convert", "Convert", FileHeadphone),
      route(audioScreen, "/audio/compress", "Compress", Minimize2),
      route(audioScreen, "/audio/rip-cd", "Rip CD", Disc),
      route(audioScreen, "/audio/metadata", "Metadata", Tags),
      route(audioScreen, "/audio/migrate-library", "Migrate library", Library),
      route(audioScreen, "/audio/quality-guide", "Format guide", CircleHelp, hidden),
    ],
    defaultRoute: "/audio/convert",
    settingsPanel: audioPanel,
    watchPlanEditor: AudioPlanEditor,
  },
  {
    id: "pictures",
    displayName: "Norvo Picture",
    shortName: "Picture",
    navSticker: "free beta",
    accentColor: "var(--primary)",
    icon: Image,
    tagline: "Convert, resize, and prepare images for any platform.",
    sidecar: { binaryName: "norvo-picture-sidecar", protocolVersion: 1, bootArgs: GUI_ARGS },
    routes: [
      route(picturesScreen, "/pictures/convert", "Convert", Image),
      route(picturesScreen, "/pictures/compress", "Compress", Minimize2),
      route(picturesScreen, "/pictures/optimize-web", "Optimize for Web", Globe),
      route(picturesScreen, "/pictures/icons", "Icon Maker", WandSparkles),
    ],
    defaultRoute: "/pictures/convert",
    settingsPanel: picturesPanel,
    watchPlanEditor: PicturePlanEditor,
  },
  {
    id: "video",
    displayName: "Norvo Video",
    shortName: "Video",
    navSticker: "free beta",
    accentColor: "var(--primary)",
    icon: Film,
    tagline: "Convert, trim, remux, and re-encode video.",
    sidecar: { binaryName: "norvo-video-sidecar", protocolVersion: 1, bootArgs: GUI_ARGS },
    routes: [
      route(videoScreen, "/video/convert", "Convert", Film),
      route(videoScreen, "/video/compress", "Compress", Minimize2),
      route(videoScreen, "/video/tools", "Tools", Wrench),
    ],
    defaultRoute: "/video/convert",
    settingsPanel: videoPanel,
    watchPlanEditor: VideoPlanEditor,
  },
  {
    id: "cleanup",
    displayName: "Norvo Catalog",
    shortName: "Catalog",
    navSticker: "free alpha",
    accentColor: "var(--primary)",
    icon: Sparkles,
    tagline: "Save your files, find them, and keep checked backups.",
    sidecar: { binaryName: "norvo-organize-sidecar", protocolVersion: 1, bootArgs: GUI_ARGS },
    routes: [
      route(cleanupScreen, "/cleanup/library", "Library", Compass, {
        activePrefixes: ["/cleanup/library", "/cleanup/sources", "/cleanup/discover", "/cleanup/overview"],
      }),
      route(cleanupScreen, "/cleanup/organize", "Organize", FolderKanban, {
        activePrefixes: ["/cleanup/organize", "/cleanup/review", "/cleanup/pictures"],
      }),
      route(cleanupScreen, "/cleanup/protect", "Protect", ShieldCheck, {
        activePrefixes: ["/cleanup/protect", "/cleanup/preserve", "/cleanup/cleanup", "/cleanup/archive"],
      }),
      route(cleanupScreen, "/cleanup/overview", "Overview", Compass, hidden),
      route(cleanupScreen, "/cleanup/sources", "Sources", Compass, hidden),
      route(cleanupScreen, "/cleanup/discover", "Discover", Compass, hidden),
      route(cleanupScreen, "/cleanup/preserve", "Preserve", ShieldCheck, hidden),
      route(cleanupScreen, "/cleanup/cleanup", "Clean Up", ShieldCheck, hidden),
      route(cleanupScreen, "/cleanup/archive", "Archive", ShieldCheck, hidden),
      route(cleanupScreen, "/cleanup/review", "Review", ListChecks, hidden),
      route(cleanupScreen, "/cleanup/organize/review", "Organize review", ListChecks, hidden),
      route(cleanupScreen, "/cleanup/pictures", "Pictures", Images, hidden),
    ],
    defaultRoute: "/cleanup/library",
    settingsPanel: cleanupPanel,
  },
];

/** The modules that carry on, after a reload, a convert run the reload cut off. */
export const RUN_RESUMERS: Readonly<Record<string, RunResumerLoader>> = {
  pictures: () => import("../features/pictures").then((m) => m.resumePictureRun),
  video: () => import("../features/video").then((m) => m.resumeVideoRun),
};
