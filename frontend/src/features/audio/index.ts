export { AudioModuleShell } from "./components/AudioModuleShell";
export { AudioSettingsPanel } from "./settings/AudioSettingsPanel";

export { AudioConvertController, type AudioConvertClient, type AudioOperation } from "./controller/AudioConvertController";
export { AUDIO_FORMAT_CARDS } from "./components/audioOutputStep";
export { NAMED_PRESET_APPLIED_EVENT } from "./controller/handovers";
export * from "./model/convertSettings";
export { MIGRATION_HANDOFF_KEY, MIGRATION_SESSION_KEY } from "./model/migrationHandoff";
export { loadRecentAudioItems, RECENT_AUDIO_ITEMS_KEY, type RecentAudioItem } from "./model/recentItems";
export * from "./model/findings";
export * from "./model/inputFormats";
export * from "./model/requests";
export * from "./model/resultWording";
export * from "./model/siblings";
