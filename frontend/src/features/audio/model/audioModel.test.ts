import { describe, expect, it } from "vitest";
import {
  closedFindingsSummary,
  displayedFindings,
  findingsNoticeVariant,
  rowFailureFileCount,
  findingTitle,
  groupFindings,
  isRowFailure,
  moreGroupsCount,
  planNeedsAttention,
  processingFindings,
  type Finding,
} from "./findings";
import {
  acceptedFormatsText,
  compressOutputFormats,
  OTHER_INPUT_EXTENSIONS,
  ownOutputFormat,
  pickerExtensions,
  sanitizeOutputFormats,
  sanitizeSearchFamilies,
  scanPayload,
  toggleExtension,
  toggleFamily,
  toggleOutputFormat,
} from "./inputFormats";
import { resultBadges, resultStatusPresentation, resultWording, type AudioResultRow } from "./resultWording";
import { sameNameSiblingGroups, siblingNoticeText, siblingPriority } from "./siblings";

describe("input families and scan payload", () => {
  it("sends every chosen family, and 'other' with its extensions unless all fifteen are chosen", () => {
    expect(scanPayload(["wav", "mp3"], [])).toEqual({ inputFormats: ["wav", "mp3"] });
    expect(scanPayload(["wav"], [".ape"])).toEqual({ inputFormats: ["wav", "other"], otherInputExtensions: [".ape"] });
    expect(scanPayload(["wav"], [...OTHER_INPUT_EXTENSIONS])).toEqual({ inputFormats: ["wav", "other"] });
  });

  it("keeps families in table order and extensions in the order chosen", () => {
    expect(toggleFamily(["mp3", "wav"], "flac")).toEqual(["wav", "flac", "mp3"]);
    expect(toggleFamily(["wav"], "wav")).toEqual([]);
    expect(toggleFamily(["wav"], "other")).toEqual(["wav"]);
    expect(toggleExtension([".ape"], ".WV")).toEqual([".ape", ".wv"]);
    expect(toggleExtension([".ape", ".wv"], ".APE")).toEqual([".wv"]);
    expect(sanitizeSearchFamilies(["bogus", 3])).toEqual(["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma", "midi"]);
    expect(sanitizeSearchFamilies(["other", "midi"])).toEqual(["midi", "other"]);
    expect(sanitizeSearchFamilies(["ogg", "wav"])).toEqual(["wav", "ogg"]);
  });

  it("describes the accepted formats and lists the picker's extensions once", () => {
    expect(acceptedFormatsText([], [])).toBe("Select at least one input format below.");
    expect(acceptedFormatsText(["wav", "m4a"], [".ape", ".wv"])).toBe("Formats: WAV, M4A / AAC / ALAC, Additional audio formats (2)");
    expect(acceptedFormatsText(["wav"], [...OTHER_INPUT_EXTENSIONS])).toBe("Formats: WAV, Additional audio formats");
    expect(pickerExtensions(["m4a"], [".AAC", ".ape"])).toEqual([".m4a", ".aac", ".alac", ".ape"]);
  });

  it("loads output lists in table order and never empty", () => {
    expect(sanitizeOutputFormats(["FLAC", "m4a", "ogg", "bogus", 1])).toEqual(["flac", "m4a-aac", "ogg-opus"]);
    expect(sanitizeOutputFormats([])).toEqual(["ogg-vorbis"]);
    expect(toggleOutputFormat(["mp3"], "flac")).toEqual(["flac", "mp3"]);
  });

  it("compresses each family into its own formats", () => {
    expect(compressOutputFormats(["m4a", "ogg"], [])).toEqual(["m4a-aac", "m4a-alac", "ogg-vorbis", "opus"]);
    expect(compressOutputFormats([], [])).toEqual(["mp3"]);
    expect(compressOutputFormats(["wav"], [".MP2"])).toEqual(["wav", "mp2"]);
    expect(ownOutputFormat("/a/b.AIF")).toBe("aiff");
    expect(ownOutputFormat("/a/b.opus")).toBe("ogg-vorbis");
    expect(ownOutputFormat("/a/b.xyz")).toBeUndefined();
  });
});

function finding(severity: string, code: string, message = code, extra: Partial<Finding> = {}): Finding {
  return { severity, code, message, ...extra };
}

describe("findings before a run", () => {
  it("counts the files that will fail, not their outputs", () => {
    const inputs: Record<string, string> = { mp3: "/in/empty.wav", flac: "/in/empty.wav", other: "/in/gone.wav" };
    const findings = [
      finding("warning", "source-empty", "empty", { rowId: "mp3" }),
      finding("warning", "source-empty", "empty", { rowId: "flac" }),
      finding("warning", "source-missing", "gone", { rowId: "other" }),
      finding("warning", "source-missing", "gone", { rowId: "unknown-row" }),
      finding("warning", "lossy-to-lossy", "re-encoded", { rowId: "mp3" }),
    ];
    expect(rowFailureFileCount(findings, (rowId) => inputs[rowId])).toBe(3);
    expect(rowFailureFileCount(findings.slice(0, 2), (rowId) => inputs[rowId])).toBe(1);
  });

  it("never shows the in-place risk and hides findings of skipped rows", () => {
    const findings = [finding("warning", "in-place-overwrite-risk", "x", { rowId: "r1" }), finding("warning", "source-missing", "gone", { rowId: "r2" })];
    expect(displayedFindings(findings, { skippedRowIds: new Set(["r2"]), simpleMode: false })).toEqual([]);
  });

  it("hides advisories in simple mode, so lossy re-encodes alone show no notice", () => {
    const shown = displayedFindings([finding("info", "lossy-to-lossy"), finding("warning", "lossy-to-lossy")], { skippedRowIds: new Set(), simpleMode: true });
    expect(shown).toEqual([]);
    expect(findingsNoticeVariant({ displayed: shown, pendingConflicts: 0, rowFailures: 0 })).toBe("default");
  });

  it("orders blockers, row failures, other warnings, then info, keeping order within a class", () => {
    const findings = [
      finding("info", "a"),
      finding("warning", "b"),
      finding("warning", "source-empty", "e1"),
      finding("blocker", "c"),
      finding("info", "d"),
    ];
    expect(displayedFindings(findings, { skippedRowIds: new Set(), simpleMode: false }).map((f) => f.code)).toEqual(["c", "source-empty", "b", "a", "d"]);
    expect(isRowFailure(finding("blocker", "source-empty"))).toBe(false);
  });

  it("groups by severity, code and field and counts equal messages", () => {
    const groups = groupFindings([
      finding("warning", "source-missing", "a gone"),
      finding("warning", "source-missing", "a gone"),
      finding("warning", "source-missing", "b gone"),
      finding("info", "source-missing", "a gone"),
    ]);
    expect(groups).toHaveLength(2);
    expect(groups[0]).toMatchObject({ count: 3, rowFailure: true, messages: [{ message: "a gone", count: 2 }, { message: "b gone", count: 1 }] });
    expect(closedFindingsSummary(groups)).toBe("3 warnings · 1 info across 2 issue groups");
    expect(closedFindingsSummary([])).toBe("0 issue groups");
  });

  it("offers the next groups a hundred at a time", () => {
    expect(moreGroupsCount(50, 120)).toBe(70);
    expect(moreGroupsCount(50, 500)).toBe(100);
  });

  it("titles unknown codes by their words and picks the notice variant", () => {
    expect(findingTitle("free-disk-space-low")).toBe("Disk space is low");
    expect(findingTitle("brand-new-check")).toBe("brand new check");
    expect(findingsNoticeVariant({ displayed: [finding("blocker", "x")], pendingConflicts: 3, rowFailures: 0 })).toBe("error");
    expect(findingsNoticeVariant({ displayed: [], pendingConflicts: 1, rowFailures: 0 })).toBe("warning");
  });

  it("adds the screen's own processing findings with the minus sign", () => {
    const list = processingFindings({ loudnessNormalize: "album", loudnessTargetLufs: -16, trimSilence: "edges", anySourceHasLoopTags: true });
    expect(list.map((f) => f.code)).toEqual(["loudness-normalize-enabled", "trim-silence-enabled", "audio-process-loop-best-effort"]);
    expect(list[0]!.message).toBe("Make levels consistent is on (Album (\u221216 LUFS), \u221216 LUFS). Audio will be re-encoded to that target.");
    expect(processingFindings({ loudnessNormalize: "off", loudnessTargetLufs: -14, trimSilence: "off", anySourceHasLoopTags: true })).toEqual([]);
  });

  it("stops a one-click run for a disk warning, a blocker or a row failure", () => {
    expect(planNeedsAttention([finding("info", "lossy-to-lossy")], null)).toBe(false);
    expect(planNeedsAttention([], { message: "low" })).toBe(true);
    expect(planNeedsAttention([finding("warning", "source-missing")], null)).toBe(true);
    expect(planNeedsAttention([finding("blocker", "in-place-overwrite-risk")], null)).toBe(false);
  });
});

function result(partial: Partial<AudioResultRow>): AudioResultRow {
  return { id: "r", inputFile: "/a.wav", outputFile: "/o/a.mp3", outputFormat: "mp3", status: "failed", ...partial };
}

describe("result wording", () => {
  it("reads lost loop points from the metadata check and badges them once", () => {
    const row = result({
      status: "completed",
      validation: { ok: false, checks: [{ name: "metadata-policy-respected", ok: false, detail: "unexpected drops: TITLE, custom:LOOP_START, (+2 more)" }], outputSizeBytes: 4096 },
    });
    expect(resultWording(row)).toBe("The converted file was saved because its loop points were lost during conversion.");
    expect(resultBadges(row)).toEqual([{ label: "Loop points missing", tone: "warning" }]);
    expect(resultStatusPresentation(row)).toEqual({ label: "Saved with warning", look: "warning" });
  });

  it("lists missing metadata fields and adds the tail for files that were not saved", () => {
    const row = result({ validation: { ok: false, checks: [{ name: "metadata-policy-respected", ok: false, detail: "unexpected drops: album_artist, TITLE, genre" }], outputSizeBytes: 4096 } });
    expect(resultWording(row)).toBe(
      "The converted file was not saved because this metadata was missing after conversion: album artist, TITLE, and genre. The original file was left unchanged.",
    );
    const two = result({ status: "completed", validation: { ok: false, checks: [{ name: "file-size-positive", ok: false, detail: "0 bytes" }, { name: "decodable-header", ok: false, detail: "container header missing" }], outputSizeBytes: 0 } });
    expect(resultWording(two)).toBe("The converted file was saved because it was empty (0 bytes). The original may be unreadable.");
    expect(resultBadges(two)).toEqual([{ label: "Empty output and Invalid output file", tone: "warning" }]);
  });

  it.each([
    ["Failed to commit output: No space left on device (ENOSPC)", "The converted file was not saved because there is not enough disk space on the output drive."],
    ["Failed to commit output: No such file or directory (ENOENT)", "The converted file was not saved because the output folder is missing, was moved, or is on a drive that disconnected. Check that the destination folder still exists and try again."],
    ["failed to commit output: Permission denied (EACCES)", "The converted file was not saved because the system did not allow writing to the output folder. Check the folder's permissions."],
    ["Failed to commit output: File exists (EEXIST)", "The converted file was not saved because it could not be written to disk."],
    ["Converted file rejected by final safety check: the output could not be opened as the selected format.", "The converted file was not saved because it is not a valid file for the format you chose. The original may be damaged, or you may need a different output format."],
    ["Converted file rejected by final safety check: the output is empty", "The converted file was not saved because it was empty (0 bytes)."],
    ["Converted file rejected by final safety check: the length did not match the source", "The converted file was not saved because its length did not match the original closely enough."],
    ["Converted file rejected by final safety check: odd", "The converted file was not saved because it did not pass our quality check."],
    ["Failed to create output directory: /x: denied", "Could not create the output folder. Check that the path exists and you have permission to write there."],
    ["Output rejected by validation gate: nope", "The converted file was not saved because it did not pass our quality check."],
    ["  FFmpeg could not convert this file: bad header  ", "FFmpeg could not convert this file: bad header"],
  ])("detail %s", (detail, sentence) => {
    expect(resultWording(result({ detail }))).toBe(sentence);
  });

  it("shows a file converted from a damaged source as saved with a warning, with the module's words", () => {
    const damaged = result({ status: "completed", detail: "Converted with a warning: the source has damaged or missing data (Header missing)." });
    expect(resultStatusPresentation(damaged)).toEqual({ label: "Saved with warning", look: "warning" });
    expect(resultWording(damaged)).toBe("Converted with a warning: the source has damaged or missing data (Header missing).");
    expect(resultStatusPresentation(result({ status: "completed", detail: "" }))).toEqual({ label: "Completed", look: "success" });
  });

  it("falls back to the status sentence", () => {
    expect(resultWording(result({ status: "completed", detail: "" }))).toBe("Conversion completed successfully.");
    expect(resultWording(result({ status: "skipped" }))).toBe("The file was queued but never started.");
    expect(resultStatusPresentation(result({ status: "skipped" }))).toEqual({ label: "Not started", look: "muted" });
  });

  it("badges what the metadata comparison found", () => {
    const row = result({
      status: "completed",
      metadataDiff: {
        hasUnexpectedLoss: true,
        entries: [
          { field: "a", status: "dropped-unexpected" },
          { field: "b", status: "kept" },
          { field: "c_d", status: "dropped-unexpected" },
          { field: "e", status: "dropped-unexpected" },
          { field: "f", status: "dropped-unexpected" },
        ],
        coverArt: "stripped-by-policy",
        loop: "transformed",
        summary: { dropped: 4, transformed: 1 },
      },
    });
    expect(resultBadges(row)).toEqual([
      { label: "Metadata missing: a, c d, and e", tone: "warning" },
      { label: "Cover art stripped (policy)", tone: "info" },
      { label: "Loop tags transformed", tone: "info" },
      { label: "1 field transformed", tone: "info" },
    ]);
    expect(resultBadges(result({ status: "completed", metadataDiff: { summary: { dropped: 2 } } }))).toEqual([{ label: "2 fields dropped (policy)", tone: "info" }]);
  });
});

describe("same-name siblings", () => {
  it("keeps the most faithful format of each same-folder name group", () => {
    const groups = sameNameSiblingGroups(["/m/a.flac", "/m/a.mp3", "/m/a.MID", "/m/b.wav", "/n/a.wav"], true);
    expect(groups).toEqual([{ kept: "/m/a.flac", files: ["/m/a.flac", "/m/a.mp3", "/m/a.MID"] }]);
    expect(siblingNoticeText(groups, true)).toBe("3 files share a name across formats · 2 will be skipped");
    expect(siblingNoticeText(groups, false)).toBe("3 files share a name across formats · converting every sibling");
  });

  it("ranks .aif as .aiff, unknown extensions below all, and leaves MIDI out unless chosen", () => {
    expect(siblingPriority("x.aif")).toBe(siblingPriority("x.aiff"));
    expect(siblingPriority("x.ape")).toBeLessThan(siblingPriority("x.midi"));
    expect(sameNameSiblingGroups(["/m/a.mid", "/m/a.ape"], false)).toEqual([]);
    expect(sameNameSiblingGroups(["/m/a.ape", "/m/a.wv"], false)[0]!.kept).toBe("/m/a.ape");
  });
});
