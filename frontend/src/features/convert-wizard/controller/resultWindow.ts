import { loadPreparedPages, type PageAnswer } from "../model/review";

// Rows beyond the first page come from the module a window at a time: a
// run's results, and the rows of a plan the module keeps by id. Rows already
// shown are never added twice.

export const RESULT_WINDOW_LIMIT = 500;

export interface ResultWindowPage<R> {
  rows?: R[];
  hasMore?: boolean;
}

export function appendResultWindow<R extends { id: string }>(shown: readonly R[], page: ResultWindowPage<R> | undefined): { rows: R[]; hasMore: boolean } {
  const known = new Set(shown.map((row) => row.id));
  const added = (Array.isArray(page?.rows) ? page.rows : []).filter((row) => !known.has(row.id));
  return { rows: [...shown, ...added], hasMore: page?.hasMore === true };
}

/** A plan answer whose rows may be left out when the module keeps the plan by id. */
export interface PlannedRowsAnswer<R> {
  planId?: string | null;
  rowCount?: number;
  rows?: R[];
}

/**
 * Every planned row: those the answer carries, or, when the module kept a
 * larger plan by id, every row paged in from it.
 */
export async function allPlannedRows<R>(
  plan: PlannedRowsAnswer<R> | undefined,
  fetchPage: (request: { planId: string; offset: number; limit: number }) => Promise<PageAnswer<R>>,
): Promise<{ rows: R[]; total: number }> {
  const rows = Array.isArray(plan?.rows) ? plan.rows : [];
  const total = typeof plan?.rowCount === "number" ? plan.rowCount : rows.length;
  const planId = plan?.planId;
  if (rows.length >= total || !planId) return { rows, total };
  const paged = await loadPreparedPages<R>(total, (offset, limit) => fetchPage({ planId, offset, limit }));
  return { rows: paged.rows, total };
}
