// What the background tools card says about each tool the audio module
// process reports, and how it offers to install the missing ones. The help
// depends on the platform the module runs on: on Windows the tools are
// imported from downloaded archives, elsewhere they come from the system's
// packages.

export type ToolPlatform = "windows" | "macos" | "linux";

export interface ToolLink {
  label: string;
  url: string;
}

export interface ToolHelp {
  installTool: string;
  text: string;
  note?: string;
  links: ToolLink[];
}

const FFMPEG_BUILDS_URL = "https://ffmpeg.org/download.html";
const CDRTOOLS_URL = "https://sourceforge.net/projects/cdrtools/files/";
const CYGWIN_URL = "https://cygwin.com/install.html";
const CHROMAPRINT_URL = "https://acoustid.org/chromaprint";
const MAKEMKV_URL = "https://www.makemkv.com/download/";

export const ACOUSTID_KEY_URL = "https://acoustid.org/new-application";
export const DISCOGS_TOKEN_URL = "https://www.discogs.com/settings/developers";

/** The platform of a preflight report ("win32", "darwin", "linux" or other). */
export function toolPlatform(reported: unknown): ToolPlatform {
  if (reported === "win32") return "windows";
  if (reported === "darwin") return "macos";
  return "linux";
}

function packageInstruction(platform: ToolPlatform, brew: string, pkg: string, dnf = pkg, pacman = pkg): string {
  if (platform === "macos") return `Install it with Homebrew: brew install ${brew}`;
  return `Install the ${pkg} package with your package manager, for example sudo apt install ${pkg}, sudo dnf install ${dnf}, or sudo pacman -S ${pacman}`;
}

function fromPackages(instruction: string): string {
  return `${instruction}. Norvo Suite finds it automatically; press Refresh after installing.`;
}

/** The help of one tool, or undefined for a tool without any. */
export function toolHelp(tool: string, platform: ToolPlatform): ToolHelp | undefined {
  const windows = platform === "windows";
  switch (tool) {
    case "ffmpeg":
      return windows
        ? {
            installTool: "ffmpeg",
            text: "Download the FFmpeg release essentials ZIP; the app imports ffmpeg.exe and ffprobe.exe from it.",
            links: [{ label: "Open FFmpeg builds", url: FFMPEG_BUILDS_URL }],
          }
        : { installTool: "ffmpeg", text: fromPackages(packageInstruction(platform, "ffmpeg", "ffmpeg")), links: [] };
    case "ffprobe":
      return windows
        ? {
            installTool: "ffmpeg",
            text: "ffprobe is included in the same FFmpeg release essentials ZIP.",
            links: [{ label: "Open FFmpeg builds", url: FFMPEG_BUILDS_URL }],
          }
        : {
            installTool: "ffmpeg",
            text: fromPackages(`ffprobe comes with FFmpeg. ${packageInstruction(platform, "ffmpeg", "ffmpeg")}`),
            links: [],
          };
    case "fluidsynth":
      return windows
        ? {
            installTool: "fluidsynth",
            text: "Press Download & install to fetch the official FluidSynth Windows zip (~5 MB) from GitHub Releases. The app unpacks fluidsynth.exe and its DLLs into the tool folder.",
            note: "Required for MIDI preview and conversion. Import from Downloads still works if you already have a release zip.",
            links: [],
          }
        : {
            installTool: "fluidsynth",
            text: fromPackages(
              platform === "macos"
                ? "Install it with Homebrew: brew install fluid-synth"
                : "Install the fluidsynth package with your package manager, for example sudo apt install fluidsynth, sudo dnf install fluidsynth, or sudo pacman -S fluidsynth",
            ),
            note: "Required for MIDI preview and conversion.",
            links: [],
          };
    case "cdda2wav":
      return {
        installTool: "cdda2wav",
        text: "Download the cdrtools Windows archive; also download the cygwin1.dll archive from the runtime page.",
        note: "RAR imports use 7-Zip if the files are not already extracted in Downloads.",
        links: [
          { label: "Open cdrtools binaries", url: CDRTOOLS_URL },
          { label: "Open cygwin runtime", url: CYGWIN_URL },
        ],
      };
    case "fpcalc":
      return windows
        ? {
            installTool: "fpcalc",
            text: "Download the Chromaprint/fpcalc package; the app imports fpcalc.exe.",
            links: [{ label: "Open Chromaprint downloads", url: CHROMAPRINT_URL }],
          }
        : {
            installTool: "fpcalc",
            text: fromPackages(packageInstruction(platform, "chromaprint", "libchromaprint-tools", "chromaprint-tools", "chromaprint")),
            links: [],
          };
    case "soundfont":
      // Only the Windows build downloads the kit; elsewhere it is a system package.
      if (!windows) {
        return {
          installTool: "soundfont",
          text: fromPackages(
            platform === "macos"
              ? "Install a General MIDI soundfont such as FluidR3_GM.sf2, or press Import from Downloads to add a .sf2 or .sf3 file you downloaded"
              : "Install the fluid-soundfont-gm package with your package manager, for example sudo apt install fluid-soundfont-gm, or press Import from Downloads to add a .sf2 or .sf3 file you downloaded",
          ),
          note: "Required to convert or preview MIDI files. You can still drop any .sf2 into the soundfonts folder by hand.",
          links: [],
        };
      }
      return {
        installTool: "soundfont",
        text: "Press Download & install to fetch FluidR3_GM.sf2 (~140 MB, MIT) from GitHub Releases into your personal soundfonts folder. No browser required.",
        note: "Required to convert or preview MIDI files. You can still drop any .sf2 into the soundfonts folder by hand.",
        links: [],
      };
    case "makemkvcon":
      return {
        installTool: "makemkvcon",
        text: "Download the MakeMKV Windows installer (Setup_MakeMKV_*.exe). The app extracts makemkvcon64.exe and its DLLs for DVD ripping.",
        note: "Requires 7-Zip to unpack the installer from Downloads.",
        links: [{ label: "Open MakeMKV download", url: MAKEMKV_URL }],
      };
    default:
      return undefined;
  }
}
