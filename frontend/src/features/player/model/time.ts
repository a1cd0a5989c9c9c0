import { formatCount } from "../../../lib/text";

// The transport's time texts and the screen's counted nouns.

export const UNKNOWN_TIME = "--:--";

/** "m:ss", or "h:mm:ss" from one hour on; "0:00" for a value that is not a time. */
export function clockText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = String(whole % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

export function elapsedText(seconds: number, durationSeconds: number, playing: boolean): string {
  return playing && durationSeconds > 0 && Number.isFinite(durationSeconds) ? clockText(seconds) : UNKNOWN_TIME;
}

export function remainingText(seconds: number, durationSeconds: number, playing: boolean): string {
  if (!playing || !(durationSeconds > 0) || !Number.isFinite(durationSeconds)) return UNKNOWN_TIME;
  return `-${clockText(Math.max(0, durationSeconds - (Number.isFinite(seconds) ? seconds : 0)))}`;
}

/** The seek slider's position, thousandths of the duration. */
export function sliderPosition(seconds: number, durationSeconds: number): number {
  if (!(durationSeconds > 0) || !Number.isFinite(seconds)) return 0;
  return Math.round(Math.min(1000, Math.max(0, (seconds / durationSeconds) * 1000)));
}

// Nouns whose plural is not the noun with "s": "2 matches", "3 queued".
const IRREGULAR_PLURALS: Record<string, string> = { match: "matches", queued: "queued" };

/** "<n> <noun>", the noun in its plural unless the count is 1. */
export function counted(count: number, noun: string): string {
  return `${formatCount(count)} ${count === 1 ? noun : (IRREGULAR_PLURALS[noun] ?? `${noun}s`)}`;
}
