// The row window of a large table, kept apart from the component so its
// arithmetic can be checked directly.

export const ROW_HEIGHT = 32;
const ROWS_ABOVE = 8;
const EXTRA_ROWS = 16;
export const MAX_VIEWPORT = 560;

/**
 * The tallest the table's own scroll box may grow. The window above is sized
 * for at most MAX_VIEWPORT pixels of rows, so a box allowed to grow to the
 * whole list's height would leave every row past the window blank while the
 * page scrolled instead of the table.
 */
export const TABLE_MAX_HEIGHT = `min(${MAX_VIEWPORT}px, 60vh)`;
const MAX_WINDOW = 64;

export interface RowWindow {
  start: number;
  end: number;
  topSpacer: number;
  bottomSpacer: number;
}

export function rowWindow(scrollTop: number, viewportHeight: number, rowCount: number): RowWindow {
  const firstVisible = Math.floor(Math.max(0, scrollTop) / ROW_HEIGHT);
  const size = Math.min(MAX_WINDOW, Math.ceil(Math.min(Math.max(0, viewportHeight), MAX_VIEWPORT) / ROW_HEIGHT) + EXTRA_ROWS);
  const start = Math.min(Math.max(0, firstVisible - ROWS_ABOVE), Math.max(0, rowCount - 1));
  const end = Math.min(rowCount, start + size);
  return { start, end, topSpacer: start * ROW_HEIGHT, bottomSpacer: (rowCount - end) * ROW_HEIGHT };
}
