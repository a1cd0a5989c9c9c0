// What the picture module adds to the watch folders: the editor of a watch's
// picture plan. It is apart from index.ts so the watch screen can show it
// without loading the module's screens.
export { PicturePlanEditor } from "./watch/PicturePlanEditor";
