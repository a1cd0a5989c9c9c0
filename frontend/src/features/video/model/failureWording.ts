import { firstMatchWording, type WordingRule } from "../../convert-wizard";

// How a video result row's detail reads in the results table and in "Read
// full reason".

const ffmpegExit = /^ffmpeg exited(?: with code)? (-?\d+)[.:]\s*([\s\S]*)$/i;
const test = (pattern: RegExp) => (detail: string) => pattern.test(detail);

function exitSentence(detail: string): string {
  const rest = (ffmpegExit.exec(detail)?.[2] ?? "").trim();
  if (/no (?:capable |capable encode |cuda.capable )?(?:gpu|device)|cannot load (?:nvcuda|libcuda)|no nvenc|device (?:creation|setup) failed|no device could be opened/i.test(rest)) {
    return "Hardware video encoding is unavailable on this computer. Choose software encoding and retry the failed file.";
  }
  if (/no such file or directory|enoent/i.test(rest)) return "The conversion failed because the input file or output folder is missing.";
  if (/permission denied|eacces|eperm|access is denied/i.test(rest)) {
    return "Windows blocked access to the source file or output path. Close any app using that video, then retry the failed file.";
  }
  if (/no space|enospc/i.test(rest)) return "The conversion failed because there is not enough disk space on the output drive.";
  return rest ? `The conversion failed: ${rest}` : "The conversion failed during encoding.";
}

function commitSentence(detail: string): string {
  if (/ENOENT|no such file or directory/i.test(detail)) {
    return "The converted file was not saved because the output folder is missing, was moved, or is on a drive that disconnected.";
  }
  if (/EACCES|EPERM|permission denied|access is denied/i.test(detail)) {
    return "The converted file was not saved because Windows blocked writing to the output folder.";
  }
  if (/no space|enospc/i.test(detail)) return "The converted file was not saved because there is not enough disk space on the output drive.";
  return "The converted file was not saved because it could not be written to disk.";
}

const VIDEO_RULES: readonly WordingRule[] = [
  { matches: test(/ffmpeg (binary )?not found/i), sentence: "The conversion could not start because ffmpeg is missing from this install." },
  { matches: test(/^Cancelled\.?$/i), sentence: "The conversion was cancelled before it finished." },
  {
    matches: (detail) => /Output exists/i.test(detail) && /skip/i.test(detail),
    sentence: "The file was skipped because the output already exists.",
  },
  { matches: test(ffmpegExit), sentence: exitSentence },
  { matches: test(/^Argument assembly failed:/i), sentence: "The conversion could not start because the encode settings were invalid." },
  { matches: test(/^Failed to commit output:/i), sentence: commitSentence },
  {
    matches: test(/^Failed to create output directory:/i),
    sentence: "Could not create the output folder. Check that the path exists and you have permission to write there.",
  },
];

/** The sentence for a video result row: the matching wording, else its detail, else `fallback`. */
export function videoFailureWording(row: { status: string; detail?: string }, fallback: string): string {
  const worded = firstMatchWording(row.detail, VIDEO_RULES);
  if (worded !== null) return worded;
  return row.detail?.trim() ? row.detail : fallback;
}
