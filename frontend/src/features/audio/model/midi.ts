import type { SourceEntry } from "../../../lib/paths";
import type { FolderScans } from "../../convert-wizard";
import { lookupByFolder } from "../../convert-wizard";
import { isMidiPath } from "./inputFormats";
import { exclusionKey } from "./requests";

// MIDI files carry notes, not sound: the module renders them with a
// soundfont (an instrument kit) at a master gain before encoding. These are
// the rules for the kit list, the gain and when the MIDI options matter.

export interface SoundfontEntry {
  id: string;
  path: string;
  name: string;
  source: "bundled" | "user";
  sizeBytes?: number;
}

export const DEFAULT_MIDI_GAIN = 0.5;
export const MIDI_GAIN_MIN = 0;
export const MIDI_GAIN_MAX = 10;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function baseName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

function entriesOf(list: unknown, source: SoundfontEntry["source"]): SoundfontEntry[] {
  if (!Array.isArray(list)) return [];
  const entries: SoundfontEntry[] = [];
  for (const item of list) {
    if (!isRecord(item) || typeof item.id !== "string" || typeof item.path !== "string" || item.id === "" || item.path === "") continue;
    const entry: SoundfontEntry = {
      id: item.id,
      path: item.path,
      name: typeof item.name === "string" && item.name !== "" ? item.name : baseName(item.path).replace(/\.sf[23]$/i, ""),
      source,
    };
    if (typeof item.sizeBytes === "number" && Number.isFinite(item.sizeBytes) && item.sizeBytes >= 0) entry.sizeBytes = item.sizeBytes;
    entries.push(entry);
  }
  return entries;
}

/** The kits of a `list_soundfonts` answer, the bundled ones first. */
export function soundfontList(answer: unknown): SoundfontEntry[] {
  const record = isRecord(answer) ? answer : {};
  return [...entriesOf(record.bundled, "bundled"), ...entriesOf(record.user, "user")];
}

/** The kit to keep chosen after a new list: the same one while it is listed, else the first. */
export function keptSoundfontId(list: readonly SoundfontEntry[], chosen: unknown): string | null {
  if (typeof chosen === "string" && list.some((entry) => entry.id === chosen)) return chosen;
  return list[0]?.id ?? null;
}

/** A new gain, or the current one when the value is not a number. */
export function nextMidiGain(value: unknown, current: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return current;
  return Math.min(MIDI_GAIN_MAX, Math.max(MIDI_GAIN_MIN, value));
}

export interface MidiSettings {
  soundfontPath: string;
  gain: number;
}

/** What a run and a preview send for MIDI inputs: only while MIDI is a chosen family and a listed kit is chosen. */
export function midiSettings(
  searchFormats: readonly string[],
  soundfonts: readonly SoundfontEntry[],
  selectedId: unknown,
  gain: number,
): MidiSettings | undefined {
  if (!searchFormats.includes("midi")) return undefined;
  const kit = soundfonts.find((entry) => entry.id === selectedId);
  return kit ? { soundfontPath: kit.path, gain } : undefined;
}

/** A kit's size as the selector shows it. */
export function soundfontSizeLabel(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export interface MidiVisibilityInput {
  reviewRows: readonly { inputFile: string }[];
  sourceEntries: readonly SourceEntry[];
  folderScans: FolderScans;
  folderFiles: Readonly<Record<string, readonly string[]>>;
  excludedSourceFilePaths: readonly string[];
  searchFormats: readonly string[];
}

/**
 * The MIDI options are worth showing once a MIDI file is among the inputs,
 * or while MIDI is a chosen family and a folder has not been looked into yet
 * (it may hold some).
 */
export function showsMidiOptions(input: MidiVisibilityInput): boolean {
  if (input.reviewRows.some((row) => isMidiPath(row.inputFile))) return true;
  const files = input.sourceEntries.filter((entry) => entry.kind === "file");
  if (files.some((entry) => isMidiPath(entry.path))) return true;
  const excluded = new Set(input.excludedSourceFilePaths.map(exclusionKey));
  const folders = input.sourceEntries.filter((entry) => entry.kind === "folder");
  for (const folder of folders) {
    const discovered = lookupByFolder(input.folderFiles, folder.path) ?? [];
    if (discovered.some((file) => isMidiPath(file) && !excluded.has(exclusionKey(file)))) return true;
  }
  if (!input.searchFormats.includes("midi")) return false;
  return folders.some((folder) => {
    const state = lookupByFolder(input.folderScans, folder.path)?.state;
    return state !== "ready" && state !== "error";
  });
}
