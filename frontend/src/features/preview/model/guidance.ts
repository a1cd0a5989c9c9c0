// What a person can do about a failed preview, read from the error text that
// the module process or the text reader gave.

import type { PlatformKind } from "../../../platform/platformKind";

export type PreviewGuidanceKind = "soundfont-missing" | "fluidsynth-missing" | "tools-missing" | "file-missing" | "not-text" | "unknown";

export interface PreviewGuidance {
  kind: PreviewGuidanceKind;
  title: string;
  summary: string;
  steps: string[];
  hint?: string;
  detail?: string;
  retryable: boolean;
}

/** Where a user puts a soundfont of their own for the audio module to find. */
export function soundfontFolder(platform: PlatformKind, namespace: string): string {
  if (platform === "windows") return `%APPDATA%\\${namespace}\\soundfonts`;
  if (platform === "macos") return `~/Library/Application Support/${namespace}/soundfonts`;
  return `~/.local/share/${namespace.toLowerCase()}/soundfonts`;
}

function fluidSynthInstallHint(platform: PlatformKind): string {
  return platform === "macos"
    ? "Install it with Homebrew: brew install fluid-synth"
    : "Install the fluidsynth package with your package manager, for example sudo apt install fluidsynth, sudo dnf install fluidsynth, or sudo pacman -S fluidsynth";
}

export function guidanceForError(errorText: string, platform: PlatformKind, namespace: string): PreviewGuidance {
  const lower = errorText.toLowerCase();
  if (lower.includes("soundfont") || lower.includes(".sf2")) {
    return {
      kind: "soundfont-missing",
      title: "No soundfont installed",
      summary:
        "MIDI files require a soundfont (.sf2) that is not bundled with the app.\n" +
        "Norvo Suite can download the FluidR3 GM kit (MIT licence, by Frank Wen) from GitHub and install it for you.",
      steps: ['Press "Download & install FluidR3 GM" below.', "The app fetches ~140 MB from GitHub Releases and installs it automatically."],
      hint: `Prefer a kit you already have? Drop any .sf2 into ${soundfontFolder(platform, namespace)} and press Retry.`,
      retryable: true,
    };
  }
  if (lower.includes("fluidsynth")) {
    if (platform === "windows") {
      return {
        kind: "fluidsynth-missing",
        title: "FluidSynth is missing",
        summary: "MIDI preview needs FluidSynth to turn the soundfont into audio.\nNorvo Suite can download the official Windows build from GitHub for you.",
        steps: [
          'Press "Download & install FluidSynth" below.',
          "The app fetches the release zip (~5 MB), unpacks it, and installs fluidsynth.exe plus its DLLs.",
        ],
        retryable: true,
      };
    }
    return {
      kind: "fluidsynth-missing",
      title: "FluidSynth is missing",
      summary: "MIDI preview needs FluidSynth to turn the soundfont into audio.",
      steps: [`${fluidSynthInstallHint(platform)}.`, "Press Retry."],
      retryable: true,
    };
  }
  if (lower.includes("ffmpeg not found") || lower.includes("ffprobe not found")) {
    return {
      kind: "tools-missing",
      title: "Media tools are missing",
      summary: "The bundled ffmpeg tools could not be found, so this file cannot be decoded for preview.",
      steps: [
        "Restart the app - a partial or interrupted install is the usual cause.",
        "If it keeps happening, reinstall Norvo Suite so the bundled tools are restored.",
      ],
      detail: errorText,
      retryable: true,
    };
  }
  if (lower.includes("not found:") || lower.includes("no such file") || lower.includes("is not a file")) {
    return {
      kind: "file-missing",
      title: "File is no longer there",
      summary: "The file could not be read from disk - it may have been moved, renamed, or deleted since this list was built.",
      steps: ["Check the file still exists at the path shown below.", "Reload or rescan the folder so the list matches what is on disk."],
      detail: errorText,
      retryable: true,
    };
  }
  if (lower.includes("looks binary")) {
    return {
      kind: "not-text",
      title: "Not a text file",
      summary: "This file is not readable as text, so the text preview was skipped.",
      steps: [],
      detail: errorText,
      retryable: false,
    };
  }
  return {
    kind: "unknown",
    title: "Preview failed",
    summary: errorText.trim() === "" ? "The preview could not be generated for this file, and no reason was reported." : "The preview could not be generated for this file.",
    steps: [
      "Press Retry - transient decode failures usually clear on a second attempt.",
      "If it keeps failing, the file may be corrupt or in an unsupported variant of its format.",
    ],
    detail: errorText,
    retryable: true,
  };
}
