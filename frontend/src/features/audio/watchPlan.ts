// What the audio module adds to the watch folders: the editor of a watch's
// audio plan. It is apart from index.ts so the watch screen can show it
// without loading the module's screens.
export { AudioPlanEditor } from "./watch/AudioPlanEditor";
