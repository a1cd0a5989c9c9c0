// The sentence a failed or skipped result row shows, shared by the picture
// and video converters: a detail that says where a staged output is kept is
// shown as it is; otherwise the first matching rule of a module's table
// gives the sentence.

const STAGING_PHRASES = ["cleanup pending at", "partial output may remain at", "destination preserved at", "staged output at"];

/** Whether a detail tells where an output was staged, kept or left; such a detail is shown unchanged. */
export function mentionsStagedOutput(detail: string): boolean {
  const lower = detail.toLowerCase();
  return STAGING_PHRASES.some((phrase) => lower.includes(phrase));
}

/** One rule: a test of the trimmed detail (already lower-cased in `lower`) and the sentence it gives. */
export interface WordingRule {
  matches: (detail: string, lower: string) => boolean;
  sentence: string | ((detail: string) => string);
}

/** The sentence of the first rule a detail matches, the detail itself when it mentions a staged output, or null. */
export function firstMatchWording(detail: string | undefined, rules: readonly WordingRule[]): string | null {
  if (!detail) return null;
  if (mentionsStagedOutput(detail)) return detail;
  const trimmed = detail.trim();
  const lower = trimmed.toLowerCase();
  for (const rule of rules) {
    if (rule.matches(trimmed, lower)) return typeof rule.sentence === "function" ? rule.sentence(trimmed) : rule.sentence;
  }
  return null;
}

const anyOf = (lower: string, words: readonly string[]) => words.some((word) => lower.includes(word));

/** The commit and folder failures both converters report in the same words. */
export function commitRules(): WordingRule[] {
  const commit = (lower: string) => lower.startsWith("failed to commit output:");
  return [
    {
      matches: (_, lower) => commit(lower) && anyOf(lower, ["enoent", "no such file or directory"]),
      sentence:
        "The converted file was not saved because the output folder is missing, was moved, or is on a drive that disconnected. Check that the destination folder still exists and try again.",
    },
    {
      matches: (_, lower) => commit(lower) && anyOf(lower, ["eacces", "eperm", "permission denied", "access is denied"]),
      sentence: "The converted file was not saved because Windows blocked writing to the output folder.",
    },
    {
      matches: (_, lower) => commit(lower) && anyOf(lower, ["no space", "enospc"]),
      sentence: "The converted file was not saved because there is not enough disk space on the output drive.",
    },
    { matches: (_, lower) => commit(lower), sentence: "The converted file was not saved because it could not be written to disk." },
    {
      matches: (_, lower) => lower.startsWith("failed to create output directory:"),
      sentence: "Could not create the output folder. Check that the path exists and you have permission to write there.",
    },
  ];
}
