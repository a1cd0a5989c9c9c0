import { formatCount } from "../../../lib/text";

// The "Apply to" choices of a sample preview: which files a quality change
// reaches, offered only where they reach more than the one file.

export type PreviewApplyScope = "this-file" | "folder" | "selected" | "unselected" | "all";
export type PreviewScopeSurface = "setup" | "review";

export interface PreviewScopeCounts {
  thisFile: number;
  folder: number;
  selected: number;
  unselected: number;
  all: number;
}

export interface PreviewScopeChoice {
  value: PreviewApplyScope;
  label: string;
  description: string;
}

/** The chooser is left out when the change could only ever reach this one file. */
export function scopeChooserHidden(counts: PreviewScopeCounts): boolean {
  return counts.selected <= 1 && counts.unselected === 0;
}

export function offeredScopes(counts: PreviewScopeCounts): PreviewApplyScope[] {
  const offered: PreviewApplyScope[] = ["this-file"];
  if (counts.folder > 1) offered.push("folder");
  if (counts.unselected > 0) {
    if (counts.selected > 0) offered.push("selected");
    offered.push("unselected");
  }
  if (counts.all > 1) offered.push("all");
  return offered;
}

function plural(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

export function scopeChoice(value: PreviewApplyScope, counts: PreviewScopeCounts, format: string, surface: PreviewScopeSurface): PreviewScopeChoice {
  const n = (count: number) => formatCount(count);
  const setup = surface === "setup";
  switch (value) {
    case "this-file":
      return { value, label: setup ? "This file" : "This output", description: setup ? "Updates quality for this file only." : "Updates this planned output only." };
    case "folder":
      return {
        value,
        label: `Same folder (${n(counts.folder)})`,
        description: setup
          ? `Updates quality for ${n(counts.folder)} ${format} ${plural(counts.folder, "file")} in the same folder.`
          : `Updates ${n(counts.folder)} ${format} ${plural(counts.folder, "output")} in the same source folder.`,
      };
    case "selected":
      return {
        value,
        label: `Selected on Files (${n(counts.selected)})`,
        description: setup
          ? `Updates quality for ${n(counts.selected)} ${format} ${plural(counts.selected, "file")} selected on Files.`
          : `Updates ${n(counts.selected)} ${format} ${plural(counts.selected, "output")} from Selected files on Files.`,
      };
    case "unselected":
      return {
        value,
        label: `Not selected on Files (${n(counts.unselected)})`,
        description: setup
          ? `Does not change this file. Stores quality for ${n(counts.unselected)} Not selected ${format} ${plural(counts.unselected, "source")} on Files.`
          : `Does not change this output. Stores encoding for ${n(counts.unselected)} Not selected ${plural(counts.unselected, "source")} on Files (used when you restore them).`,
      };
    case "all":
      return {
        value,
        label: `All ${format} (${n(counts.all)})`,
        description: setup
          ? `Updates Encoding for every ${format} file (${n(counts.all)}).`
          : `Updates every ${format} output in the plan (${n(counts.selected)} Selected)${counts.unselected > 0 ? ` and stores encoding for ${n(counts.unselected)} Not selected` : ""}.`,
      };
  }
}
