// The audio module's commands with their time limits. A conversion, a rip
// and a tag write run as long as they need; everything else has a limit so a
// stuck command fails instead of leaving a screen waiting forever.

const NONE = null;

export const AUDIO_COMMAND_TIMEOUTS = {
  run_conversion: NONE,
  retry_failed_job: NONE,
  rip_disc: NONE,
  rip_dvd: NONE,
  stop_batch_rip: NONE,
  write_tags_in_place: NONE,
  write_tags_convert_pass: NONE,
  apply_and_write_tags: NONE,
  prepare_tag_changes: NONE,
  commit_tag_changes: NONE,
  download_and_install_soundfont: 900_000,
  prepare_batch: 300_000,
  scan_files: 300_000,
  apply_ops: 300_000,
  download_and_install_fluidsynth: 300_000,
  probe_dvd: 180_000,
  read_disc: 120_000,
  fingerprint_acoustid: 120_000,
  open_tag_session: 120_000,
  sort_tag_session: 120_000,
  install_tool_from_downloads: 120_000,
  match_library_tracks: 120_000,
  export_migration_playlists: 120_000,
  preview_conversion: 120_000,
  probe_loop_tags: 60_000,
  lookup_disc: 60_000,
  lookup_musicbrainz: 60_000,
  get_tag_window: 60_000,
  get_conversion_result_window: 60_000,
  get_tag_change_window: 60_000,
  embed_art: 60_000,
  extract_art: 60_000,
  export_tags: 60_000,
  import_tags: 60_000,
  rename_from_tags: 60_000,
  revert_history: 60_000,
  read_tags: 60_000,
  read_audio_preview: 60_000,
  plan_conversion: 60_000,
  parse_library_export: 60_000,
  restore_quarantined_output: 60_000,
  import_presets: 30_000,
  plan_library_migration: 30_000,
  start_batch_rip: 30_000,
  eject_drive: 30_000,
  get_prepared_batch: 30_000,
  apply_prepared_encoding_overrides: 30_000,
  prioritize_tag_window: 15_000,
  close_tag_session: 15_000,
  close_tag_change_preview: 15_000,
  list_history: 15_000,
  detect_cd_drives: 15_000,
  preflight: 15_000,
  list_soundfonts: 15_000,
  list_saved_presets: 15_000,
  save_preset: 15_000,
  delete_preset: 15_000,
  export_presets: 15_000,
  list_jobs: 15_000,
  get_job: 15_000,
  delete_job: 15_000,
  cancel_rip: 5_000,
  cancel_dvd_rip: 5_000,
  cancel_conversion: 5_000,
  pause_conversion: 5_000,
  resume_conversion: 5_000,
  cancel_metadata_write: 5_000,
  resolve_intent: 5_000,
  get_batch_rip_status: 5_000,
  acknowledge_batch_rip_drive: 5_000,
  dismiss_unmatched_rip: 5_000,
} as const satisfies Record<string, number | null>;

export type AudioCommand = keyof typeof AUDIO_COMMAND_TIMEOUTS;

export const AUDIO_COMMANDS = Object.keys(AUDIO_COMMAND_TIMEOUTS) as AudioCommand[];

export const DEFAULT_AUDIO_COMMAND_TIMEOUT_MS = 30_000;

/** The time limit of a command in milliseconds, or null for none. */
export function audioCommandTimeout(command: string): number | null {
  return Object.prototype.hasOwnProperty.call(AUDIO_COMMAND_TIMEOUTS, command)
    ? AUDIO_COMMAND_TIMEOUTS[command as AudioCommand]
    : DEFAULT_AUDIO_COMMAND_TIMEOUT_MS;
}

/** Commands whose method sends an empty object when called without a payload. */
export const EMPTY_OBJECT_COMMANDS: ReadonlySet<string> = new Set([
  "get_prepared_batch",
  "get_conversion_result_window",
  "detect_cd_drives",
  "cancel_rip",
  "cancel_dvd_rip",
  "cancel_conversion",
  "pause_conversion",
  "resume_conversion",
  "cancel_metadata_write",
  "list_history",
  "preflight",
  "download_and_install_soundfont",
  "download_and_install_fluidsynth",
  "list_soundfonts",
  "list_saved_presets",
  "export_presets",
  "list_jobs",
  "stop_batch_rip",
  "get_batch_rip_status",
]);

type CamelCase<S extends string> = S extends `${infer Head}_${infer Tail}` ? `${Head}${Capitalize<CamelCase<Tail>>}` : S;

export type AudioMethodName<C extends string> = C extends "lookup_musicbrainz"
  ? "lookupMusicBrainz"
  : C extends "fingerprint_acoustid"
    ? "fingerprintAcoustId"
    : CamelCase<C>;

export function audioMethodName(command: AudioCommand): string {
  if (command === "lookup_musicbrainz") return "lookupMusicBrainz";
  if (command === "fingerprint_acoustid") return "fingerprintAcoustId";
  return command.replace(/_([a-z])/g, (_whole, letter: string) => letter.toUpperCase());
}

export type CommandMethod = <T = unknown>(payload?: unknown) => Promise<T>;

/** One method per audio command. */
export type AudioSidecarCommands = { [C in AudioCommand as AudioMethodName<C>]: CommandMethod };

/** The expected size of a "prepare_batch" answer, for the transfer progress shown while it arrives. */
export function estimatePrepareBatchResponseBytes(payload: unknown): number {
  const record = payload !== null && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  if (record.omitRows === true) return 6_144;
  const inputs = Array.isArray(record.inputFiles) ? record.inputFiles.length : 0;
  const formats = Array.isArray(record.outputFormats) ? record.outputFormats.length : 0;
  return 520 * inputs * formats + 2_048;
}
