export { buildRowActions, layoutRowActions, type ActionContext } from "./buildRowActions";
export { canPauseAll, pauseAll, performRowAction } from "./performRowAction";
export { createJobActionDeps } from "./jobActionDeps";
export { openLogRoot } from "./logFolders";
export type { ActionOutcome, JobActionDeps, RowAction, RowActionId } from "./types";
