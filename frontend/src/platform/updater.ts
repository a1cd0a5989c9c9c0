import { Channel, invoke } from "./bridge";

// Typed client of the shell's updater plugin. The host checks the configured
// feed, offers only a strictly newer version, and verifies every download's
// signature before installing it.

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Update {
  readonly version: string;
  readonly currentVersion: string;
  /** The feed's publication date text, or null. */
  readonly date: string | null;
  /** Release notes, or null. */
  readonly body: string | null;
  readonly rawJson: unknown;
  download(onEvent?: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

interface CheckAnswer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

function withEvents(rid: number, onEvent?: (event: DownloadEvent) => void): Record<string, unknown> {
  return onEvent ? { rid, onEvent: new Channel<DownloadEvent>(onEvent) } : { rid };
}

/** The newer release, or null when this build is up to date. */
export async function check(): Promise<Update | null> {
  const answer = await invoke<CheckAnswer | null>("plugin:updater|check", {});
  if (!answer) return null;
  const { rid } = answer;
  return {
    version: answer.version,
    currentVersion: answer.currentVersion,
    date: answer.date,
    body: answer.body,
    rawJson: answer.rawJson,
    download: (onEvent) => invoke<void>("plugin:updater|download", withEvents(rid, onEvent)),
    install: () => invoke<void>("plugin:updater|install", { rid }),
    downloadAndInstall: (onEvent) => invoke<void>("plugin:updater|download_and_install", withEvents(rid, onEvent)),
  };
}
