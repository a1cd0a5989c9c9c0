import {
  defaultCodecForContainer,
  isVideoOutputContainer,
  parseVideoPresetId,
  videoCodecsForContainer,
  videoContainerLabel,
  videoDisplayLabel,
  videoOutputContainers,
  videoPresetId,
  videoShortLabel,
  type VideoCodec,
} from "./formats";

// Output target profiles: one output of every source, edited as cards in
// simple mode and one by one in the advanced panel.

export type VideoConflict = "ask" | "rename" | "overwrite" | "skip";
export type VideoResizeMode = "none" | "fit" | "fill" | "stretch" | "exact" | "percent" | "preset";

export interface VideoTarget {
  id: string;
  label: string;
  outputContainer: string;
  videoCodec: {
    codec: string;
    rateControl: string;
    qualityValue: number;
    preset: string;
    keyframeIntervalSeconds: number;
    twoPass: boolean;
    hwAccel: string;
  };
  resize: {
    mode: VideoResizeMode;
    width?: number;
    height?: number;
    percent?: number;
    preset?: string;
    filter: string;
    noUpscale: boolean;
    aspect: string;
    padColor: string;
  };
  trim: Record<string, unknown> & { mode: string; frameAccurate: boolean };
  audio: Record<string, unknown> & { tracks: unknown[]; globalNormalize: boolean };
  subtitles: Record<string, unknown> & { tracks: unknown[] };
  metadata: { mode: string; keepChapters: boolean; keepAttachments: boolean; preserveHdr: boolean; stripDeviceIdentity: boolean };
  rename: { template: string; lowercaseExt: boolean; enforceOutputDir: boolean };
  conflict: VideoConflict;
  webOptimize: boolean;
}

export function defaultVideoTarget(id: string, container: string, codec: string, conflict: VideoConflict = "rename"): VideoTarget {
  return {
    id,
    label: videoShortLabel(container, codec),
    outputContainer: container,
    videoCodec: { codec, rateControl: "crf", qualityValue: 75, preset: "medium", keyframeIntervalSeconds: 2, twoPass: false, hwAccel: "auto" },
    resize: { mode: "none", filter: "lanczos", noUpscale: true, aspect: "auto", padColor: "#000000" },
    trim: { mode: "none", frameAccurate: true },
    audio: { tracks: [], globalNormalize: false },
    subtitles: { tracks: [] },
    metadata: { mode: "keep-all", keepChapters: true, keepAttachments: true, preserveHdr: true, stripDeviceIdentity: false },
    rename: { template: "{filename}.{ext}", lowercaseExt: true, enforceOutputDir: true },
    conflict,
    webOptimize: true,
  };
}

export const videoPresetCards = [
  { id: "mp4-h264", title: "MP4 (H.264)", description: "Universal compatibility. Plays on every device.", recommended: true },
  { id: "mp4-h265", title: "MP4 (H.265)", description: "Smaller files at the same quality. Modern devices.", recommended: false },
  { id: "webm-vp9", title: "WebM (VP9)", description: "Royalty-free codec. Great for the web.", recommended: false },
  { id: "mov-prores", title: "MOV (ProRes)", description: "Mastering-grade quality. Perfect for editing.", recommended: false },
] as const;

export function targetPresetId(target: VideoTarget): string {
  return videoPresetId(target.outputContainer, target.videoCodec.codec);
}

export function nextVideoTargetId(targets: readonly { id: string }[]): string {
  const used = new Set(targets.map((target) => target.id));
  let n = 1;
  while (used.has(`target-${n}`)) n += 1;
  return `target-${n}`;
}

/** A target made from a card's preset id, or null for an invalid id. */
export function targetFromPresetId(presetId: string, template: VideoTarget, id: string): VideoTarget | null {
  const parsed = parseVideoPresetId(presetId);
  if (!parsed) return null;
  return {
    ...template,
    id,
    label: videoShortLabel(parsed.container, parsed.codec),
    outputContainer: parsed.container,
    videoCodec: { ...template.videoCodec, codec: parsed.codec },
  };
}

/** One compress target per distinct input container, keeping that container. */
export function videoCompressTargets(inputs: readonly { container?: string }[], targets: readonly VideoTarget[]): VideoTarget[] {
  const first = targets[0];
  if (!first) return [];
  const seen = new Set<string>();
  const made: VideoTarget[] = [];
  for (const input of inputs) {
    const container = input.container ?? "";
    if (!isVideoOutputContainer(container) || seen.has(container)) continue;
    seen.add(container);
    const allowed = videoCodecsForContainer(container);
    if (allowed.length === 0) continue;
    // A codec the container cannot carry gives way to the container's usual one (VP9 for WebM, not the slow AV1).
    const codec = (allowed as readonly string[]).includes(first.videoCodec.codec) ? first.videoCodec.codec : defaultCodecForContainer(container);
    made.push({
      ...first,
      id: `${first.id}-same-${container}`,
      label: `${container.toUpperCase()} compressed`,
      outputContainer: container,
      videoCodec: { ...first.videoCodec, codec },
    });
  }
  return made;
}

/** What get_capabilities says this computer writes (fields the panel reads). */
export interface VideoCapabilities {
  containers?: Record<string, { read?: boolean; write?: boolean }>;
  videoCodecs?: Record<string, { softwareEncoders?: string[]; hardwareEncoders?: string[] }>;
  hwAccels?: { vendor: string; available: boolean; devices?: string[] }[];
}

function restricts(caps: VideoCapabilities | null): caps is VideoCapabilities {
  return !!caps && (Object.keys(caps.videoCodecs ?? {}).length > 0 || Object.keys(caps.containers ?? {}).length > 0);
}

function codecAvailable(caps: VideoCapabilities, codec: string): boolean {
  const entry = caps.videoCodecs?.[codec];
  return !!entry && ((entry.softwareEncoders?.length ?? 0) > 0 || (entry.hardwareEncoders?.length ?? 0) > 0);
}

/** The codecs the panel offers for a container. */
export function offeredCodecs(container: string, caps: VideoCapabilities | null): VideoCodec[] {
  const all = [...videoCodecsForContainer(container)];
  return restricts(caps) ? all.filter((codec) => codecAvailable(caps, codec)) : all;
}

/** The containers the panel offers, in table order (WebP never). */
export function offeredContainers(caps: VideoCapabilities | null): string[] {
  return videoOutputContainers.filter((container) => {
    if (videoCodecsForContainer(container).length === 0) return false;
    if (!restricts(caps)) return true;
    return caps.containers?.[container]?.write === true && offeredCodecs(container, caps).length > 0;
  });
}

/** The container and codec the panel shows for a target. */
export function shownContainerAndCodec(target: VideoTarget, caps: VideoCapabilities | null): { container: string; codec: string } {
  const containers = offeredContainers(caps);
  const container = containers.includes(target.outputContainer) ? target.outputContainer : (containers[0] ?? "mp4");
  const codecs = offeredCodecs(container, caps);
  const codec = (codecs as string[]).includes(target.videoCodec.codec) ? target.videoCodec.codec : (codecs[0] ?? "h264");
  return { container, codec };
}

/** The target as the panel shows it: changed (and relabelled) when its container or codec is not offered. */
export function restrictTarget(target: VideoTarget, caps: VideoCapabilities | null): VideoTarget {
  const shown = shownContainerAndCodec(target, caps);
  if (shown.container === target.outputContainer && shown.codec === target.videoCodec.codec) return target;
  return withContainerAndCodec(target, shown.container, shown.codec);
}

export function withContainerAndCodec(target: VideoTarget, container: string, codec: string): VideoTarget {
  return {
    ...target,
    outputContainer: container,
    videoCodec: { ...target.videoCodec, codec },
    label: videoDisplayLabel(container, codec),
  };
}

/** A new container keeps the codec when it may carry it, else takes its first available codec, else keeps the old one. */
export function changeContainer(target: VideoTarget, container: string, caps: VideoCapabilities | null): VideoTarget {
  const codecs = offeredCodecs(container, caps);
  const codec = (codecs as string[]).includes(target.videoCodec.codec) ? target.videoCodec.codec : (codecs[0] ?? target.videoCodec.codec);
  return withContainerAndCodec(target, container, codec);
}

/** The first target's missing resize size, as the Output step's hint; null when all are complete. */
export function videoResizeCheck(targets: readonly VideoTarget[]): string | null {
  for (const target of targets) {
    const { mode, width, height } = target.resize;
    if (mode !== "fill" && mode !== "stretch" && mode !== "exact") continue;
    if (width && width > 0 && height && height > 0) continue;
    if (mode === "fill") return "Fill (crop) needs a width and height to crop to.";
    return `${mode === "stretch" ? "Stretch" : "Exact"} needs a width and height to scale to.`;
  }
  return null;
}

/** Whether simple mode can show every target as a card. */
export function simpleModeRepresents(targets: readonly VideoTarget[]): boolean {
  return targets.length <= new Set(targets.map(targetPresetId)).size;
}

export const SIMPLE_MODE_MISMATCH =
  "Simple mode cannot represent all current advanced targets. Re-select presets to flatten outputs, or switch to Advanced to edit target profiles directly.";
export const SIMPLE_MODE_MISMATCH_HINT = "Re-select Simple presets, or switch to Advanced to continue.";

export { defaultCodecForContainer, videoContainerLabel };
