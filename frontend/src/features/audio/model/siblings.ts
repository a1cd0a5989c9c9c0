import { formatCount } from "../../../lib/text";
import { isMidiPath } from "./inputFormats";

// Files that share a folder and a name but differ in format: when the
// person keeps skipping on, only the most faithful one of each group is
// converted. The module applies the same rule when it plans.

const PRIORITY = [".midi", ".mid", ".ogg", ".mp3", ".m4a", ".wav", ".flac", ".aiff"];

export function siblingPriority(path: string): number {
  const match = /(\.[^./\\]+)$/.exec(path);
  let extension = match ? match[1]!.toLowerCase() : "";
  if (extension === ".aif") extension = ".aiff";
  return PRIORITY.indexOf(extension);
}

function groupKey(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const folder = path.slice(0, cut + 1);
  const name = path.slice(cut + 1);
  const dot = name.lastIndexOf(".");
  return `${folder}${dot > 0 ? name.slice(0, dot) : name}`.toLowerCase();
}

export interface SiblingGroup {
  kept: string;
  files: string[];
}

export function sameNameSiblingGroups(files: readonly string[], midiChosen: boolean): SiblingGroup[] {
  const groups = new Map<string, string[]>();
  for (const file of files) {
    if (!midiChosen && isMidiPath(file)) continue;
    const key = groupKey(file);
    const list = groups.get(key) ?? [];
    list.push(file);
    groups.set(key, list);
  }
  const result: SiblingGroup[] = [];
  for (const list of groups.values()) {
    if (list.length < 2) continue;
    let kept = list[0]!;
    for (const file of list) if (siblingPriority(file) > siblingPriority(kept)) kept = file;
    result.push({ kept, files: list });
  }
  return result;
}

export function siblingNoticeText(groups: readonly SiblingGroup[], dedupeInputs: boolean): string {
  const total = groups.reduce((sum, group) => sum + group.files.length, 0);
  const head = `${formatCount(total)} files share a name across formats`;
  if (!dedupeInputs) return `${head} · converting every sibling`;
  return `${head} · ${formatCount(total - groups.length)} will be skipped`;
}
