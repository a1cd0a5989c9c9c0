import { describe, expect, it } from "vitest";
import { REVIEW_GATE_TEXTS, reviewNeedsAttention, reviewRowFailureCount, reviewStartBlockReason, type ReviewGateState } from "./reviewGate";

const tables = { neverShown: new Set(["in-place-overwrite-risk"]), rowFailures: new Set(["source-missing", "source-empty"]) };
const rows = (...decisions: string[]) => decisions.map((decision, index) => ({ id: `r${index + 1}`, decision }));
const missing = (rowId?: string) => ({ severity: "warning", code: "source-missing", message: "gone", ...(rowId ? { rowId } : {}) });

function gate(partial: Partial<ReviewGateState>): ReviewGateState {
  return { findings: [], reviewRows: rows("overwrite"), rowFailuresAcknowledged: false, ...partial };
}

describe("the start gate of a module's Review", () => {
  it.each([
    ["a ready batch", gate({}), undefined, 0],
    ["a blocker", gate({ findings: [{ severity: "blocker", code: "unsupported-output-format", message: "Choose PNG instead." }] }), "Choose PNG instead.", 0],
    ["a blocker the panel never shows", gate({ findings: [{ severity: "blocker", code: "in-place-overwrite-risk", message: "x" }] }), undefined, 0],
    ["a blocker on a skipped row", gate({ reviewRows: rows("overwrite", "skip"), findings: [{ severity: "blocker", code: "output-path-too-long", message: "x", rowId: "r2" }] }), undefined, 0],
    ["an unanswered conflict", gate({ reviewRows: rows("overwrite", "pending") }), REVIEW_GATE_TEXTS.pendingConflicts, 0],
    ["a failing row", gate({ findings: [missing("r1")] }), REVIEW_GATE_TEXTS.rowFailures, 1],
    ["a failure that names no row", gate({ findings: [missing()] }), REVIEW_GATE_TEXTS.rowFailures, 1],
    ["two failures, one naming no row", gate({ findings: [missing("r1"), { ...missing(), code: "source-empty" }] }), REVIEW_GATE_TEXTS.rowFailures, 2],
    ["accepted failures", gate({ findings: [missing(), missing("r1")], rowFailuresAcknowledged: true }), undefined, 2],
    ["a failure on a skipped row", gate({ reviewRows: rows("overwrite", "skip"), findings: [missing("r2")] }), undefined, 0],
    ["every row skipped", gate({ reviewRows: rows("skip", "skip") }), REVIEW_GATE_TEXTS.nothingLeft, 0],
    ["an empty Review", gate({ reviewRows: [] }), REVIEW_GATE_TEXTS.nothingLeft, 0],
  ] as const)("%s", (_, state, reason, failures) => {
    expect(reviewStartBlockReason(state, tables)).toBe(reason);
    expect(reviewRowFailureCount(state, tables)).toBe(failures);
  });

  it("stops a one-click run for a warning the panel shows, not for one it never shows", () => {
    expect(reviewNeedsAttention(gate({ findings: [{ severity: "warning", code: "alpha-channel-lost", message: "x" }] }), tables)).toBe(true);
    expect(reviewNeedsAttention(gate({ findings: [{ severity: "warning", code: "in-place-overwrite-risk", message: "x" }] }), tables)).toBe(false);
    expect(reviewNeedsAttention(gate({ findings: [{ severity: "info", code: "batch-very-large", message: "x" }] }), tables)).toBe(false);
  });
});
