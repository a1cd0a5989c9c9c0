// The video module's vocabulary: the containers it writes, the codecs each
// may carry, preset ids and labels of output targets.

export const videoOutputContainers = ["mp4", "mkv", "webm", "mov", "avi", "flv", "ts", "3gp", "wmv", "ogv", "gif", "webp"] as const;
export type VideoOutputContainer = (typeof videoOutputContainers)[number];

export const videoContainerLabels: Record<VideoOutputContainer, string> = {
  mp4: "MP4",
  mkv: "MKV",
  webm: "WebM",
  mov: "MOV",
  avi: "AVI",
  flv: "FLV",
  ts: "TS",
  "3gp": "3GP",
  wmv: "WMV",
  ogv: "OGV",
  gif: "GIF",
  webp: "WebP",
};

/** Input extensions and the container each names. */
export const videoExtensionContainers: Record<string, VideoOutputContainer> = {
  mp4: "mp4",
  m4v: "mp4",
  mkv: "mkv",
  mka: "mkv",
  webm: "webm",
  mov: "mov",
  qt: "mov",
  avi: "avi",
  flv: "flv",
  m2ts: "ts",
  mts: "ts",
  "3gp": "3gp",
  "3g2": "3gp",
  wmv: "wmv",
  asf: "wmv",
  ogv: "ogv",
};

export const videoPickerExtensions = Object.keys(videoExtensionContainers)
  .map((extension) => `.${extension}`)
  .join(",");

export const videoCodecs = ["h264", "hevc", "av1", "vp9", "vp8", "prores", "dnxhr", "mpeg2", "mjpeg", "ffv1", "theora", "h263", "gif"] as const;
export type VideoCodec = (typeof videoCodecs)[number];

export const videoCodecLabels: Record<VideoCodec, string> = {
  h264: "H.264",
  hevc: "H.265",
  av1: "AV1",
  vp9: "VP9",
  vp8: "VP8",
  prores: "ProRes",
  dnxhr: "DNxHR",
  mpeg2: "MPEG-2",
  mjpeg: "MJPEG",
  ffv1: "FFV1",
  theora: "Theora",
  h263: "H.263",
  gif: "GIF",
};

/** The codecs each container may carry; the first is its fallback. */
export const videoCodecsByContainer: Record<VideoOutputContainer, readonly VideoCodec[]> = {
  mp4: ["h264", "hevc", "av1", "mpeg2", "mjpeg"],
  mkv: ["h264", "hevc", "av1", "vp9", "vp8", "prores", "dnxhr", "mpeg2", "mjpeg", "ffv1", "theora", "h263"],
  webm: ["av1", "vp9", "vp8"],
  mov: ["h264", "hevc", "av1", "prores", "dnxhr", "mpeg2", "mjpeg"],
  avi: ["h264", "hevc", "mpeg2", "mjpeg", "ffv1", "h263"],
  flv: ["h264"],
  ts: ["h264", "hevc", "av1", "mpeg2"],
  "3gp": ["h264", "h263", "mjpeg"],
  wmv: ["h264", "hevc"],
  ogv: ["theora"],
  gif: ["gif"],
  webp: [],
};

export function isVideoOutputContainer(value: unknown): value is VideoOutputContainer {
  return typeof value === "string" && (videoOutputContainers as readonly string[]).includes(value);
}

export function readVideoCodec(value: string): VideoCodec | null {
  const id = value === "h265" ? "hevc" : value;
  return (videoCodecs as readonly string[]).includes(id) ? (id as VideoCodec) : null;
}

export function videoCodecsForContainer(container: string): readonly VideoCodec[] {
  return isVideoOutputContainer(container) ? videoCodecsByContainer[container] : [];
}

export function defaultCodecForContainer(container: string): VideoCodec {
  if (container === "webm") return "vp9";
  if (container === "mp4") return "h264";
  return videoCodecsForContainer(container)[0] ?? "h264";
}

export function videoContainerLabel(container: string): string {
  return isVideoOutputContainer(container) ? videoContainerLabels[container] : container.toUpperCase();
}

export function videoCodecLabel(codec: string): string {
  const id = readVideoCodec(codec);
  return id ? videoCodecLabels[id] : codec.toUpperCase();
}

const codecIdText = (codec: string) => (codec === "hevc" ? "h265" : codec);

/** "<container>-<codec>" with hevc written h265. */
export function videoPresetId(container: string, codec: string): string {
  return `${container}-${codecIdText(codec)}`;
}

export function parseVideoPresetId(id: string): { container: string; codec: string } | null {
  const dash = id.indexOf("-");
  if (dash <= 0 || dash === id.length - 1) return null;
  const codec = id.slice(dash + 1);
  return { container: id.slice(0, dash), codec: codec === "h265" ? "hevc" : codec };
}

/** "MP4 (H264)", "MP4 (H265)". */
export function videoShortLabel(container: string, codec: string): string {
  return `${container.toUpperCase()} (${codecIdText(codec).toUpperCase()})`;
}

/** "MP4 (H.264)". */
export function videoDisplayLabel(container: string, codec: string): string {
  return `${videoContainerLabel(container)} (${videoCodecLabel(codec)})`;
}

/** The format text of a planned output: "mp4(h264)" → "MP4 (H.264)"; "mkv" → "MKV". */
export function videoOutputLabel(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return "";
  const pair = /^([^()]+?)\s*\(\s*([^()]+?)\s*\)$/.exec(trimmed);
  if (pair) return `${videoContainerLabel(pair[1] ?? "")} (${videoCodecLabel(pair[2] ?? "")})`;
  if (isVideoOutputContainer(trimmed)) return videoContainerLabels[trimmed];
  return trimmed.toUpperCase();
}

/** The Source step's accepted-formats helper for a container filter (null: all). */
export function videoAcceptedFormatsText(chosen: readonly string[] | null): string {
  if (chosen === null || chosen.length === videoOutputContainers.length) return "Formats: all supported video containers";
  if (chosen.length === 0) return "Select at least one container below.";
  return `Formats: ${chosen.map(videoContainerLabel).join(", ")}`;
}

export const videoSizePresets = [
  ["4k", "4K (3840 x 2160)"],
  ["2k", "2K (2560 x 1440)"],
  ["1080p", "1080p (1920 x 1080)"],
  ["720p", "720p (1280 x 720)"],
  ["480p", "480p (854 x 480)"],
  ["360p", "360p (640 x 360)"],
] as const;
