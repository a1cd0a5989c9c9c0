import { writeShellSetting } from "../../lib/shellSettings";
import { invoke, listen } from "../../platform/bridge";
import { stat } from "../../platform/fs";
import { guessPathEntry, type ExplorerPathEntry } from "./plan";
import { parseExplorerRequest, utf8ByteLength, type ExplorerRequest } from "./request";

// The host's side of file-manager requests: its queue, its event and its
// report on the file-manager registration. None of these calls fails; a host
// that cannot answer counts as one with nothing to say.

export const EXPLORER_REQUESTS_EVENT = "explorer-convert://requests";

export type ExplorerRegistrationStatus = "on" | "off" | "needs-repair" | "unavailable";

export interface ExplorerConvertRegistrationState {
  status: ExplorerRegistrationStatus;
  enabled: boolean;
  convertEnabled: boolean;
  catalogEnabled: boolean;
  packageRegistered: boolean;
  classicRegistered: boolean;
  detail: string;
}

export function unavailableRegistration(detail: string): ExplorerConvertRegistrationState {
  return { status: "unavailable", enabled: false, convertEnabled: false, catalogEnabled: false, packageRegistered: false, classicRegistered: false, detail };
}

const STATUSES: readonly ExplorerRegistrationStatus[] = ["on", "off", "needs-repair", "unavailable"];

function readRegistration(value: unknown, fallbackDetail: string): ExplorerConvertRegistrationState {
  if (value === null || typeof value !== "object") return unavailableRegistration(fallbackDetail);
  const raw = value as Record<string, unknown>;
  const flag = (key: string) => raw[key] === true;
  return {
    status: STATUSES.includes(raw.status as ExplorerRegistrationStatus) ? (raw.status as ExplorerRegistrationStatus) : "unavailable",
    enabled: flag("enabled"),
    convertEnabled: flag("convertEnabled"),
    catalogEnabled: flag("catalogEnabled"),
    packageRegistered: flag("packageRegistered"),
    classicRegistered: flag("classicRegistered"),
    detail: typeof raw.detail === "string" ? raw.detail : fallbackDetail,
  };
}

/** Every queued request, checked again here; the invalid ones are dropped without a word. */
export async function drainExplorerRequests(): Promise<ExplorerRequest[]> {
  let drained: unknown;
  try {
    drained = await invoke<unknown>("explorer_convert_drain_requests");
  } catch {
    return [];
  }
  if (!Array.isArray(drained)) return [];
  const requests: ExplorerRequest[] = [];
  for (const value of drained) {
    const text = JSON.stringify(value) ?? "";
    const checked = parseExplorerRequest(text, utf8ByteLength(text));
    if (checked.ok) requests.push(checked.request);
  }
  return requests;
}

export async function ackExplorerRequest(requestId: string): Promise<void> {
  try {
    await invoke("explorer_convert_ack_request", { requestId });
  } catch {
    // The request's file is gone either way once drained; a lost
    // acknowledgement only leaves a queued copy the handled set answers.
  }
}

const STATUS_FALLBACK = "File Explorer Convert to is only available in the installed Windows app.";
const SET_FALLBACK = "Could not change the File Explorer command from this session. Use the installer on Windows.";

export async function explorerRegistrationStatus(): Promise<ExplorerConvertRegistrationState> {
  try {
    return readRegistration(await invoke<unknown>("explorer_convert_registration_status"), STATUS_FALLBACK);
  } catch {
    return unavailableRegistration(STATUS_FALLBACK);
  }
}

export async function setExplorerRegistration(wishes: { convertEnabled: boolean; catalogEnabled: boolean }): Promise<ExplorerConvertRegistrationState> {
  writeShellSetting("explorer-convert-enabled", wishes.convertEnabled);
  writeShellSetting("explorer-catalog-enabled", wishes.catalogEnabled);
  try {
    return readRegistration(await invoke<unknown>("explorer_convert_set_registration", { ...wishes }), SET_FALLBACK);
  } catch {
    return unavailableRegistration(SET_FALLBACK);
  }
}

/** Calls back on every announcement of new requests; the result stops listening. */
export async function listenExplorerRequests(callback: () => void): Promise<() => void> {
  try {
    const stop = await listen<unknown>(EXPLORER_REQUESTS_EVENT, () => callback());
    return () => void stop();
  } catch {
    return () => {};
  }
}

const STAT_BATCH = 64;

/** Each path as a file or a folder, by stat; where stat fails, by its name. */
export async function statPathEntries(paths: readonly string[], statPath: (path: string) => Promise<{ isDirectory: boolean }> = stat): Promise<ExplorerPathEntry[]> {
  const entries: ExplorerPathEntry[] = [];
  for (let start = 0; start < paths.length; start += STAT_BATCH) {
    const batch = paths.slice(start, start + STAT_BATCH);
    entries.push(
      ...(await Promise.all(
        batch.map(async (path): Promise<ExplorerPathEntry> => {
          try {
            return { path, kind: (await statPath(path)).isDirectory ? "folder" : "file" };
          } catch {
            return guessPathEntry(path);
          }
        }),
      )),
    );
  }
  return entries;
}
