import { scheduleIdle } from "./frames";

// The text font comes in slices by script, and the page fetches and decodes
// a slice the first time its text needs a character from it. These symbols
// come from the app's own strings (the arrow between a file and its output,
// comparison signs, a warning sign, step buttons) and lie outside the Latin
// slice. Left to chance, the first screen that shows one stops to look for a
// stand-in among the system's fonts, then lays out and draws again when the
// slice arrives: the progress screen of a run that has just started, for
// one, with every encoder starting beside it.
export const UI_SYMBOLS = "→≈≤≥◀▶⚠";

/** Fetches the font slices of `UI_SYMBOLS` in the body's font; answers once they are in (or could not be had). */
export async function loadSymbolFonts(doc: Document = document): Promise<void> {
  const fonts = (doc as { fonts?: FontFaceSet }).fonts;
  const family = doc.body ? doc.defaultView?.getComputedStyle(doc.body).fontFamily : undefined;
  if (!fonts || typeof fonts.load !== "function" || !family) return;
  try {
    await fonts.load(`1em ${family}`, UI_SYMBOLS);
  } catch {
    // A slice that cannot be had is fetched again when text needs it.
  }
}

/** Loads the symbols' font slices once the page is idle after start. */
export function preloadSymbolFonts(doc: Document = document): void {
  scheduleIdle(() => void loadSymbolFonts(doc), 2000, 3000);
}
