/**
 * Drops progress that belongs to an earlier run or arrives out of order.
 * Events that name a run attempt are kept only for the flow's current
 * attempt, and only with a sequence number above the last one applied.
 */
export class AttemptFilter {
  private lastAttemptId: string | undefined;
  private lastSequence = 0;

  accepts(event: { attemptId?: unknown; sequence?: unknown }, runAttemptId: unknown): boolean {
    const attemptId = typeof event.attemptId === "string" ? event.attemptId : undefined;
    if (attemptId === undefined) return true;
    if (typeof runAttemptId === "string" && runAttemptId !== "" && runAttemptId !== attemptId) return false;
    if (attemptId !== this.lastAttemptId) {
      this.lastAttemptId = attemptId;
      this.lastSequence = 0;
    }
    if (typeof event.sequence === "number") {
      if (event.sequence <= this.lastSequence) return false;
      this.lastSequence = event.sequence;
    }
    return true;
  }
}
