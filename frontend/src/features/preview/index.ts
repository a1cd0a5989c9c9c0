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
export { PreviewApplyScopeSelect, type PreviewApplyScopeSelectProps } from "./components/PreviewApplyScopeSelect";
export { TextFilePreview } from "./components/TextFilePreview";
export { offeredScopes, scopeChoice, scopeChooserHidden, type PreviewApplyScope, type PreviewScopeCounts, type PreviewScopeSurface } from "./model/scope";
export { createLatestWinsQueue, useLatestWinsPreviewRequest, type LatestWinsQueue } from "./model/latestWins";
export { compareWindow, DEFAULT_COMPARE_WINDOW, parseTimeField, scrubberTime, storyboardTimes, windowLengthText, type CompareWindow } from "./model/compareWindow";
export { looksBinary, loadTextPreview, TEXT_PREVIEW_BYTES } from "./model/textPreview";
export { AudioSamplePreview, type AudioSample, type AudioSamplePreviewProps } from "./components/AudioSamplePreview";
export { bitrateCaption, sizeCaption, qualityScale, encodingForSlider } from "./model/sampleCaptions";
export { ZoomableImage, zoomableImageLabel, type ZoomableImageProps } from "./components/ZoomableImage";
export { NativeVideo, type NativeVideoProps } from "./components/NativeVideo";
export { FIT_VIEW, scaleLabel, type ZoomView } from "./model/zoom";
export { playableVideoUrl, VideoTooLargeError, WHOLE_READ_LIMIT_BYTES } from "./model/videoSource";
export { VideoFrameScrubber, frameDataUrl, type ReadVideoFrame, type RenderedFrame, type ScrubberAction, type ScrubberMarker, type VideoFrameScrubberProps } from "./components/VideoFrameScrubber";
export { InlinePicturePreview, PICTURE_THUMBNAIL_SIZE, PicturePreviewButton, PicturePreviewProvider, usePicturePreview, type ReadPictureThumbnail } from "./components/PicturePreviewProvider";
export { shownVariant, snippetSizeText, VideoSamplePreview, type VideoSample, type VideoSampleReply, type VideoSamplePreviewProps, type VideoSampleVariant } from "./components/VideoSamplePreview";
export { ORIGINAL_PREVIEW_SIZE, PictureSamplePreview, type PictureSample, type PictureSamplePreviewProps, type PictureSampleInlineProps } from "./components/PictureSamplePreview";
export { dimensionsText, encodeTimeText, estimatedSizeText, sampleDataUrl, warningsText, type PictureSampleReply, type PictureSize } from "./model/pictureSample";
export { PREVIEW_FILTER_FROM, PreviewFilePicker, type PreviewFilePickerProps } from "./components/PreviewFilePicker";
export {
  createDebouncedSample,
  inlinePreviewFile,
  inlinePreviewFormat,
  inlinePreviewRowId,
  PICTURE_INLINE_DEBOUNCE_MS,
  pictureInlineCopy,
  pictureInlineEmptyText,
  type DebouncedSample,
  type PictureInlineOperation,
} from "./model/pictureInline";
export { prepareVideo, type PreparedVideo, type PrepareVideoOptions } from "./stream/preparedVideo";
export { attachStream, type AttachedStream } from "./stream/mseStreamer";
export { StreamUnsupportedError, type StreamSource } from "./stream/streamSource";
