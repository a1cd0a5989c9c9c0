export { checkForUpdate, type AvailableUpdate, type UpdateCheckResult } from "./checkForUpdate";
export { runStartupUpdateCheck, STARTUP_CHECK_SESSION_KEY } from "./startupCheck";
export { UpdatesCard } from "./UpdatesCard";
