// Which planning findings the Review step shows, in what order and groups,
// and the findings the screen adds itself for its processing options.

import type { FindingSeverity } from "../../convert-wizard";

export {
  closedFindingsSummary,
  findingsNoticeVariant,
  moreGroupsCount,
  PANEL_GROUPS_MORE as FINDING_GROUPS_MORE,
  PANEL_GROUPS_PAGE as FINDING_GROUPS_PAGE,
  SEVERITY_LABELS,
  severityCountText,
  type FindingSeverity,
  type NoticeVariant,
} from "../../convert-wizard";

export interface Finding {
  severity: FindingSeverity | string;
  code: string;
  message: string;
  field?: string;
  rowId?: string;
}

export const FINDING_TITLES: Record<string, string> = {
  "codec-container-incompatible": "Codec and container are incompatible",
  "lossy-to-lossy": "Lossy audio will be re-encoded",
  "loop-tags-unsupported": "Loop tags will be lost",
  "loop-tags-deferred": "Loop tags not fully checked",
  "cover-art-stripped": "Cover art will be removed",
  "metadata-fields-dropped": "Metadata fields may be dropped",
  "sample-rate-forced": "Sample rate will be changed",
  "estimated-size-large": "Output may be large",
  "estimated-size-larger-than-source": "Output will be larger than source",
  "unsupported-output-format": "Output format is unsupported",
  "ffmpeg-not-found": "ffmpeg is missing",
  "midi-requires-soundfont": "MIDI needs a SoundFont",
  "in-place-overwrite-risk": "Input could be overwritten",
  "duration-very-long": "Source is very long",
  "malformed-source-tags": "Source metadata is malformed",
  "free-disk-space-low": "Disk space is low",
  "output-volume-readonly": "Output volume is read-only",
  "source-missing": "Source file is missing",
  "source-empty": "Source file is empty",
  "output-path-too-long": "Output path is too long",
  "batch-very-large": "Batch is very large",
};

export function findingTitle(code: string): string {
  return FINDING_TITLES[code] ?? code.replace(/-/g, " ");
}

const NEVER_SHOWN = new Set(["in-place-overwrite-risk"]);

const ADVISORY_CODES = new Set([
  "lossy-to-lossy",
  "estimated-size-larger-than-source",
  "estimated-size-large",
  "cover-art-stripped",
  "metadata-fields-dropped",
  "sample-rate-forced",
  "loop-tags-unsupported",
  "loop-tags-deferred",
  "batch-very-large",
  "midi-requires-soundfont",
]);

export function isRowFailure(finding: Finding): boolean {
  return finding.severity === "warning" && (finding.code === "source-empty" || finding.code === "source-missing");
}

/**
 * How many source files the row failures stand for: one source converted to
 * several formats has a failing row per output, yet it is one file that will
 * fail. A failure without a row, or whose row is unknown, counts on its own.
 */
export function rowFailureFileCount(findings: readonly Finding[], inputOfRow: (rowId: string) => string | undefined): number {
  const files = new Set<string>();
  let unplaced = 0;
  for (const finding of findings) {
    if (!isRowFailure(finding)) continue;
    const input = finding.rowId === undefined ? undefined : inputOfRow(finding.rowId);
    if (input === undefined) unplaced += 1;
    else files.add(input);
  }
  return files.size + unplaced;
}

const LOUDNESS_PRESET_LABELS: Record<string, string> = {
  streaming: "Streaming (\u221214 LUFS)",
  album: "Album (\u221216 LUFS)",
  voice: "Voice (\u221216 LUFS)",
};

export function processingFindings(input: {
  loudnessNormalize: string;
  loudnessTargetLufs: number;
  trimSilence: string;
  anySourceHasLoopTags: boolean;
}): Finding[] {
  const list: Finding[] = [];
  const loudnessOn = input.loudnessNormalize !== "off";
  if (loudnessOn) {
    const label = LOUDNESS_PRESET_LABELS[input.loudnessNormalize] ?? input.loudnessNormalize;
    const target = String(input.loudnessTargetLufs).replace("-", "\u2212");
    list.push({
      severity: "info",
      code: "loudness-normalize-enabled",
      message: `Make levels consistent is on (${label}, ${target} LUFS). Audio will be re-encoded to that target.`,
    });
  }
  const trimOn = input.trimSilence === "edges";
  if (trimOn) {
    list.push({
      severity: "info",
      code: "trim-silence-enabled",
      message: "Cut quiet starts and ends is on. Leading and trailing silence will be removed.",
    });
  }
  if ((loudnessOn || trimOn) && input.anySourceHasLoopTags) {
    list.push({
      severity: "warning",
      code: "audio-process-loop-best-effort",
      message: "Loop tags will be preserved when possible, but sample-accurate loops after re-encode are best-effort.",
    });
  }
  return list;
}

function classOf(finding: Finding): number {
  if (finding.severity === "blocker") return 0;
  if (isRowFailure(finding)) return 1;
  if (finding.severity === "warning") return 2;
  return 3;
}

/** The findings shown, in display order: blockers, row failures, other warnings, then info. */
export function displayedFindings(
  findings: readonly Finding[],
  options: { skippedRowIds: ReadonlySet<string>; simpleMode: boolean },
): Finding[] {
  const shown = findings.filter((finding) => {
    if (NEVER_SHOWN.has(finding.code)) return false;
    if (finding.rowId && options.skippedRowIds.has(finding.rowId)) return false;
    if (options.simpleMode && ADVISORY_CODES.has(finding.code)) return false;
    return true;
  });
  return shown
    .map((finding, index) => ({ finding, index }))
    .sort((a, b) => classOf(a.finding) - classOf(b.finding) || a.index - b.index)
    .map(({ finding }) => finding);
}

export interface FindingMessage {
  message: string;
  count: number;
}

export interface FindingGroup {
  key: string;
  severity: string;
  code: string;
  field?: string;
  title: string;
  count: number;
  messages: FindingMessage[];
  rowFailure: boolean;
}

export function groupFindings(findings: readonly Finding[]): FindingGroup[] {
  const groups = new Map<string, FindingGroup>();
  for (const finding of findings) {
    const key = `${finding.severity}\u0000${finding.code}\u0000${finding.field ?? ""}`;
    let group = groups.get(key);
    if (!group) {
      group = {
        key,
        severity: finding.severity,
        code: finding.code,
        title: findingTitle(finding.code),
        count: 0,
        messages: [],
        rowFailure: isRowFailure(finding),
      };
      if (finding.field) group.field = finding.field;
      groups.set(key, group);
    }
    group.count += 1;
    const existing = group.messages.find((entry) => entry.message === finding.message);
    if (existing) existing.count += 1;
    else group.messages.push({ message: finding.message, count: 1 });
  }
  return [...groups.values()];
}

/** Whether a one-click run must stop at the Review instead of running. */
export function planNeedsAttention(findings: readonly Finding[], diskSpaceWarning: unknown): boolean {
  if (diskSpaceWarning) return true;
  return findings.some((finding) => finding.code !== "in-place-overwrite-risk" && (finding.severity === "blocker" || isRowFailure(finding)));
}
