// What the video module adds to the watch folders: the editor of a watch's
// video targets. It is apart from index.ts so the watch screen can show it
// without loading the module's screens.
export { VideoPlanEditor } from "./watch/VideoPlanEditor";
