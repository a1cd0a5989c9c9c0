// Playing a source file from the convert screen's lists: the module-process
// decode used when the web view cannot play a file itself, and the downloads
// offered when a MIDI preview lacks its synthesizer or soundfont.

import type { PlatformKind } from "../../../platform/platformKind";
import type { DecodedPreview, PreviewErrorRemedies, PreviewSidecarFallback } from "../../preview";
import { DESKTOP_APP_REQUIRED_MESSAGE, describeSidecarError, type AudioSidecarHost } from "../../sidecar";

export const MIDI_RENDERING_TEXT = "Rendering MIDI with FluidSynth…";
export const MIDI_FIRST_PLAY_TEXT = "First play can take a minute while the soundfont loads.";
export const MIDI_DOCK_NOTE =
  "MIDI has no audio of its own - FluidSynth + your soundfont render it before the player starts. First play is often slow.";

export const SOUNDFONT_CATALOG_ID = "fluidr3-gm";

export type RowPlaybackClient = Pick<AudioSidecarHost, "readAudioPreview" | "downloadAndInstallSoundfont" | "downloadAndInstallFluidsynth">;

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

function userError(error: unknown): Error {
  return new Error(describeSidecarError(errorText(error)));
}

/** Settles with `work`, or rejects as an abort as soon as the signal fires; the module's answer is then ignored. */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new DOMException("The preview was cancelled.", "AbortError"));
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new DOMException("The preview was cancelled.", "AbortError"));
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}

function decodedPreview(answer: unknown): DecodedPreview {
  const record = answer !== null && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const { mimeType, base64 } = record;
  if (typeof base64 !== "string" || base64 === "") throw new Error("The audio module returned no playable preview.");
  return { mimeType: typeof mimeType === "string" && mimeType !== "" ? mimeType : "audio/wav", base64 };
}

/** Asks the audio module to decode a file the web view cannot play; without one it fails with the desktop-only wording. */
export function rowPlaybackFallback(client: RowPlaybackClient | null): PreviewSidecarFallback {
  return async (path, signal) => {
    if (!client) throw new Error(DESKTOP_APP_REQUIRED_MESSAGE);
    let answer: unknown;
    try {
      answer = await untilAborted(client.readAudioPreview({ path }), signal);
    } catch (error) {
      if (error instanceof DOMException && error.name === "AbortError") throw error;
      throw userError(error);
    }
    return decodedPreview(answer);
  };
}

async function messageOf(run: Promise<unknown>): Promise<string> {
  let answer: unknown;
  try {
    answer = await run;
  } catch (error) {
    throw userError(error);
  }
  const message = answer !== null && typeof answer === "object" ? (answer as { message?: unknown }).message : undefined;
  return typeof message === "string" ? message : "";
}

/**
 * The downloads a failed MIDI preview offers. The soundfont is offered
 * everywhere; FluidSynth only on Windows, where no package manager brings it.
 */
export function rowPlaybackRemedies(client: RowPlaybackClient | null, platform: PlatformKind): PreviewErrorRemedies | undefined {
  if (!client) return undefined;
  const remedies: PreviewErrorRemedies = {
    "soundfont-missing": {
      label: "Download & install FluidR3 GM (~140 MB)",
      busyMessage: "Downloading from GitHub Releases… this can take a minute.",
      run: () => messageOf(client.downloadAndInstallSoundfont({ catalogId: SOUNDFONT_CATALOG_ID })),
    },
  };
  if (platform === "windows") {
    remedies["fluidsynth-missing"] = {
      label: "Download & install FluidSynth (~5 MB)",
      busyMessage: "Downloading FluidSynth from GitHub Releases…",
      run: () => messageOf(client.downloadAndInstallFluidsynth({})),
    };
  }
  return remedies;
}
