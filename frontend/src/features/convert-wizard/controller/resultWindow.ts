// Results beyond the first page come from the module a window at a time;
// rows already shown are never added twice.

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
