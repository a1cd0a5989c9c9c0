// The stretch of a track the compare loop plays, and the frame positions of
// the video scrubber's storyboard.

export interface CompareWindow {
  startSeconds: number;
  endSeconds: number;
  durationSeconds: number;
}

export const DEFAULT_COMPARE_WINDOW: CompareWindow = { startSeconds: 0, endSeconds: 3, durationSeconds: 3 };
const MAX_WINDOW_SECONDS = 120;

/** Seconds from "12.5", "m:ss" or "h:mm:ss"; negative becomes 0; null when it cannot be read. */
export function parseTimeField(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const parts = trimmed.split(":");
  if (parts.length > 3 || parts.some((part) => part.trim() === "" || !Number.isFinite(Number(part)))) return null;
  const seconds = parts.reduce((total, part) => total * 60 + Number(part), 0);
  return Math.max(0, seconds);
}

/** The window for a start and end as typed, within the track when its length is known. */
export function compareWindow(start: number, end: number, trackSeconds?: number): CompareWindow {
  let from = Math.max(0, start);
  let to = Math.max(end, from + 1);
  if (trackSeconds !== undefined && Number.isFinite(trackSeconds) && trackSeconds > 0) to = Math.min(to, trackSeconds);
  from = Math.min(from, Math.max(0, to - 1));
  if (to - from > MAX_WINDOW_SECONDS) to = from + MAX_WINDOW_SECONDS;
  return { startSeconds: from, endSeconds: to, durationSeconds: to - from };
}

/** "3s", or "2.5s" with one decimal when fractional. */
export function windowLengthText(seconds: number): string {
  return Number.isInteger(seconds) ? `${seconds}s` : `${seconds.toFixed(1)}s`;
}

export const STORYBOARD_FRAMES = 12;

export function storyboardTimes(durationSeconds: number, frames = STORYBOARD_FRAMES): number[] {
  if (!(durationSeconds > 0)) return [];
  return Array.from({ length: frames }, (_, index) => ((index + 0.5) * durationSeconds) / frames);
}

/** "m:ss.ss", or "h:mm:ss.ss" from an hour on. */
export function scrubberTime(seconds: number): string {
  const safe = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const hours = Math.floor(safe / 3600);
  const minutes = Math.floor((safe % 3600) / 60);
  const rest = (safe % 60).toFixed(2).padStart(5, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}
