export { WatchdogProvider, useWatchdog, type WatchdogContextValue } from "./WatchdogProvider";
export { createWatchdogApiHandler, isNonDestructiveWatch, type WatchdogApiHandler } from "./bridge/apiHandler";
export { startWatchdogBridge } from "./bridge/bridge";
export { WatchdogController } from "./engine/controller";
export { newWatchRecord, defaultWatchPlan, normalizeWatch, validateWatch, validateWatchForEnable } from "./model/record";
export type { WatchRecord, WatchRunRecord, WatchCandidate } from "./model/types";
export { WatchdogScreen } from "./screen/WatchdogScreen";
// The pieces a module's watch-plan editor builds on.
export { SwitchRow } from "./screen/parts";
export { duplicateTarget, pictureEncodingOf, withPictureEncoding, withoutTarget } from "./screen/planEdits";
