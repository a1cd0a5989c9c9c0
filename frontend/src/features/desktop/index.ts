// The desktop window and the machine under it, as several features need
// them: the window's controls, the routing of close requests, and the
// platform probe. It imports no other feature.
export { setCloseHandler, windowControls } from "./windowControls";
export { interceptCloseRequests } from "./closeRequests";
export { setPreflightSource, usePlatform, type PlatformProbe, type PreflightSource } from "./usePlatform";
