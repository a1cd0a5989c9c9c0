export { Shell, SUITE_WEBSITE, type ShellProps } from "./Shell";
export { ErrorBoundary, type BoundaryReport } from "./ErrorBoundary";
export { setCloseHandler, windowControls } from "./windowControls";
export { setPreflightSource, usePlatform, type PlatformProbe, type PreflightSource } from "./usePlatform";
export { interceptCloseRequests } from "./closeRequests";
