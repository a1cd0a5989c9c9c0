import { normalizeAudioOutputFormat, type AudioOutputFormat } from "../../../lib/audioFormats";
import { sessionStore, type KeyValueStorage } from "../../../platform/storage";
import { takeSourceHandoff } from "../../convert-wizard";
import { isDefaultedOutputNote } from "../../jobs";
import { migrationHandoffNote, migrationStorage, takeMigrationHandoff } from "../model/migrationHandoff";
import type { AudioConvertController } from "./AudioConvertController";

export const NAMED_PRESET_APPLIED_EVENT = "norvo-audio-named-preset-applied";

/** What other screens left for the convert screen, read once each time it opens. */
export function receiveScreenHandovers(controller: AudioConvertController, storage: KeyValueStorage = sessionStore()): void {
  if (isDefaultedOutputNote(controller.get("outputPickerNote"))) controller.setFlow({ outputPickerNote: "" });
  const migrated = takeMigrationHandoff(migrationStorage(storage));
  if (migrated.length > 0) controller.receivePaths(migrated, false, migrationHandoffNote(migrated.length));
  const handoff = takeSourceHandoff(storage);
  if (handoff && handoff.paths.length > 0) controller.receivePaths(handoff.paths, handoff.replace, handoff.note);
}

/** The output formats a named preset chose, known ones only and each once; undefined when it names none. */
export function presetOutputFormats(detail: unknown): AudioOutputFormat[] | undefined {
  if (detail === null || typeof detail !== "object") return undefined;
  const record = detail as { outputFormats?: unknown; outputFormat?: unknown };
  const names = Array.isArray(record.outputFormats) ? record.outputFormats : [record.outputFormat];
  const formats: AudioOutputFormat[] = [];
  for (const name of names) {
    const format = typeof name === "string" ? normalizeAudioOutputFormat(name.trim()) : undefined;
    if (format && !formats.includes(format)) formats.push(format);
  }
  return formats.length > 0 ? formats : undefined;
}
