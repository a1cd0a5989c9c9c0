import { formatCount } from "../../../lib/text";

// The picture module's findings tables for the Review's findings panel.

export const PICTURE_FINDINGS = {
  neverShown: new Set(["in-place-overwrite-risk"]),
  rowFailures: new Set(["source-empty", "source-missing"]),
  hiddenInSimpleMode: new Set([
    "estimated-size-larger-than-source",
    "estimated-size-large",
    "batch-very-large",
    "metadata-fields-dropped",
    "icc-profile-stripped",
    "alpha-channel-lost",
    "resize-upscale",
    "wide-gamut-clipped",
  ]),
  titles: {
    "icc-profile-stripped": "Color profile will be removed",
    "metadata-fields-dropped": "Metadata fields may be dropped",
    "alpha-channel-lost": "Transparency will be lost",
    "resize-upscale": "Image will be upscaled",
    "wide-gamut-clipped": "Wide-gamut colors may be clipped",
    "estimated-size-large": "Output may be large",
    "estimated-size-larger-than-source": "Output will be larger than source",
    "unsupported-output-format": "Output format is unsupported",
    "ffmpeg-not-found": "ffmpeg is missing",
    "in-place-overwrite-risk": "Input could be overwritten",
    "free-disk-space-low": "Disk space is low",
    "output-volume-readonly": "Output volume is read-only",
    "source-missing": "Source file is missing",
    "source-empty": "Source file is empty",
    "output-path-too-long": "Output path is too long",
    "batch-very-large": "Batch is very large",
  } as Record<string, string>,
  nouns: { one: "image", many: "images" },
} as const;

export function pictureFindingTitle(code: string): string {
  return PICTURE_FINDINGS.titles[code] ?? code.replace(/-/g, " ");
}

/** The row-failure line of the findings panel: how many images will fail, and the link that lists them. */
export function pictureRowFailureText(count: number): { title: string; action: string } {
  return count === 1
    ? { title: "1 image will fail during conversion", action: "Show which image" }
    : { title: `${formatCount(count)} images will fail during conversion`, action: "Show which images" };
}
