import { describe, expect, it } from "vitest";
import { conflictLabel, plannedRowDecision, reviewConflictKind } from "./review";

// Pictures and videos plan their rows in one vocabulary; the Review reads
// every module's planned row through these two rules.
describe("the Review's decision for a planned row", () => {
  it.each([
    ["a row with nothing in its way", "convert", "none", undefined, "overwrite", "Ready"],
    ["a row the module left without a decision", undefined, undefined, undefined, "overwrite", "Ready"],
    ["a skipped row", "skip", "none", undefined, "skip", "Ready"],
    ["a skipped row with a conflict", "skip", "existing-output", undefined, "skip", "File already exists"],
    ["an unanswered existing file", "pending", "existing-output", undefined, "pending", "File already exists"],
    ["an unanswered self-convert", "pending", "same-as-input", undefined, "pending", "Matches source file"],
    ["an unanswered duplicate", "pending", "duplicate-in-batch", undefined, "pending", "Same filename used twice"],
    ["an existing file the module will replace", "convert", "existing-output", true, "overwrite", "File already exists"],
    ["a conflict the module will write without an answer", "convert", "existing-output", undefined, "pending", "File already exists"],
    ["a conflict the module will write, replacing explicitly off", "convert", "existing-output", false, "pending", "File already exists"],
  ] as const)("shows %s (%s, %s, replaces %s) as %s", (_, decision, conflictKind, replacesExisting, shown, label) => {
    const decided = plannedRowDecision({ decision, conflictKind, replacesExisting });
    expect(decided).toBe(shown);
    expect(decided).not.toBe("convert");
    expect(conflictLabel(reviewConflictKind(conflictKind))).toBe(label);
  });
});
