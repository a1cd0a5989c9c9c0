// How the online lookup groups the selected files into searches, batches
// files for audio identification, and words the reasons it shows.

export interface LookupRow {
  inputFile: string;
  tags: Record<string, string>;
}

export interface LookupSearch {
  key: string;
  files: string[];
  query: string;
  artist: string;
  release: string;
}

/** The file name without extension, underscores as spaces, a leading track number dropped. */
export function fileStem(path: string): string {
  const name = path.split("/").pop() ?? path;
  const dot = name.lastIndexOf(".");
  const stem = (dot > 0 ? name.slice(0, dot) : name).replace(/_/g, " ");
  return stem.replace(/^\d+[ ._-]+/, "").trim();
}

/** One search per distinct search text (compared in lower case), in first-met order. */
export function groupLookupSearches(rows: readonly LookupRow[]): LookupSearch[] | string {
  const searches = new Map<string, LookupSearch>();
  for (const row of rows) {
    const artist = (row.tags.albumartist || row.tags.artist || "").trim();
    const release = (row.tags.album || "").trim();
    const text = [artist, release].filter(Boolean).join(" ") || (row.tags.title || "").trim() || fileStem(row.inputFile);
    if (!text) continue;
    const key = text.toLowerCase();
    const found = searches.get(key);
    if (found) {
      found.files.push(row.inputFile);
    } else {
      searches.set(key, { key, files: [row.inputFile], query: text, artist, release });
    }
  }
  if (searches.size === 0) return "Selected files have no usable tags or filenames. Search by text instead.";
  return [...searches.values()];
}

/** The payload of one search: artist and release when either is known, else the text. */
export function searchPayload(search: LookupSearch): Record<string, unknown> {
  if (search.artist || search.release) return { artist: search.artist, release: search.release, limit: 10, allowOnline: true };
  return { query: search.query, limit: 10, allowOnline: true };
}

export const IDENTIFY_BATCH_SIZE = 25;

export function identificationBatches<T>(files: readonly T[], size = IDENTIFY_BATCH_SIZE): T[][] {
  const batches: T[][] = [];
  for (let start = 0; start < files.length; start += size) batches.push(files.slice(start, start + size));
  return batches;
}

/** True when an answer names only files of its own batch. */
export function answerStaysInBatch(batch: readonly string[], answered: readonly { inputFile: string }[]): boolean {
  const allowed = new Set(batch);
  return answered.every((row) => allowed.has(row.inputFile));
}

/** The "Reason / next step" column of the identification table. */
export function identificationReason(detail: string | undefined): string {
  const text = (detail ?? "").trim();
  if (/fpcalc/i.test(text)) return "Audio identification tool missing. Open Audio settings to install Chromaprint/fpcalc.";
  if (/api key/i.test(text)) return "Add an AcoustID API key in Settings > Audio > Metadata.";
  return text || "--";
}

/** The album tags a chosen release queues for each file of its search. */
export function releaseEdits(match: { title: string; artist: string; albumArtist?: string; year?: string | number }): Record<string, string> {
  const edits: Record<string, string> = { album: match.title, albumartist: match.albumArtist || match.artist };
  if (match.year !== undefined && String(match.year) !== "") edits.date = String(match.year);
  return edits;
}
