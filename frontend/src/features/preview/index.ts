export {
  MediaPreview,
  startingPhase,
  type DecodedPreview,
  type MediaPreviewProps,
  type PreviewErrorRemedies,
  type PreviewPhase,
  type PreviewSidecarFallback,
} from "./components/MediaPreview";
export { PreviewAudioPlayer, formatClock, type PreviewAudioPlayerProps } from "./components/PreviewAudioPlayer";
export { PreviewGuidanceDialog, type PreviewGuidanceDialogProps, type PreviewRemedy } from "./components/PreviewGuidanceDialog";
export { guidanceForError, soundfontFolder, type PreviewGuidance, type PreviewGuidanceKind } from "./model/guidance";
export {
  DEFAULT_PREVIEW_VOLUME,
  parsePreviewVolume,
  PREVIEW_VOLUME_KEY,
  previewGain,
  readPreviewVolume,
  subscribePreviewVolume,
  writePreviewVolume,
} from "./model/volume";
export { decodeFirstExtensions, isDecodeFirstPath, isMidiPath, mediaKindOfPath, type MediaKind } from "../../lib/mediaKind";
