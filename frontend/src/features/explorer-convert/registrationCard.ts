import type { ExplorerConvertRegistrationState } from "./host";
import { explorerTexts } from "./texts";
import type { ExplorerConvertModule } from "./types";

// What the File Explorer card of the settings screen says. The card belongs
// to the Windows build only; this build never shows it.

export interface ExplorerCardModules {
  convert: readonly ExplorerConvertModule[];
  catalog: boolean;
}

const SINGLE: Readonly<Record<ExplorerConvertModule, string>> = {
  audio: "Use Show more options in File Explorer to convert audio to MP3 without opening the wizard first.",
  pictures: "Use Show more options in File Explorer to convert pictures to JPEG without opening the wizard first.",
  video: "Use Show more options in File Explorer to convert video to MP4 without opening the wizard first.",
};

export function explorerCardShown(platform: string, modules: ExplorerCardModules): boolean {
  return platform === "windows" && (modules.convert.length > 0 || modules.catalog);
}

export function explorerCardDescription(modules: ExplorerCardModules): string {
  const parts: string[] = [];
  if (modules.convert.length === 1) parts.push(SINGLE[modules.convert[0]!]);
  else if (modules.convert.length > 1) parts.push("Use Show more options in File Explorer to convert photos, audio, and video with safe defaults without opening the wizard first.");
  if (modules.catalog) parts.push("Right-click a folder to add it as an Norvo Catalog source. Files on disk are not changed.");
  return parts.join(" ");
}

const STATUS_LABELS = { on: "On", off: "Off", "needs-repair": "Needs repair", unavailable: "Unavailable" } as const;

/** The report as the card shows it: shortcuts the person wants but the host finds off need repair. */
export function shownRegistration(
  report: ExplorerConvertRegistrationState,
  wishes: { convertEnabled: boolean; catalogEnabled: boolean },
  modules: ExplorerCardModules,
): ExplorerConvertRegistrationState {
  const wanted = (wishes.convertEnabled && modules.convert.length > 0) || (wishes.catalogEnabled && modules.catalog);
  if (report.status === "off" && wanted) return { ...report, status: "needs-repair", detail: explorerTexts.shortcutsMissing };
  return report;
}

export function explorerStatusLine(report: ExplorerConvertRegistrationState | null): string {
  if (!report) return "Checking File Explorer registration.";
  const label = report.status === "on" && !report.packageRegistered ? "On (Show more options)" : STATUS_LABELS[report.status];
  return `Status: ${label}. ${report.detail}`;
}
