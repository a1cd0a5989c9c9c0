// The picture sample on the Output step: which file and format it shows,
// what its copy says, and when it asks the module for a new sample. A sample
// is asked for only once the settings have rested for a moment and no slider
// is held, so a run of quick changes costs one encode.

/** How long the settings must rest before a new sample is asked for. */
export const PICTURE_INLINE_DEBOUNCE_MS = 320;

export type PictureInlineOperation = "convert" | "compress" | "optimize-web";

/** The id of the sample's stand-in row: it names the input and format, never a planned output. */
export function inlinePreviewRowId(input: string, format: string): string {
  return `output-preview:${input}:${format}`;
}

export interface PictureInlineCopyInput {
  operation: PictureInlineOperation;
  /** The formats the sample can show (the chosen output formats, or the input types when compressing). */
  formatCount: number;
  formatLabel: string | null;
  /** True when an "Apply to" chooser sits under the quality. */
  scoped: boolean;
}

/** The sentence under the inline sample's heading. */
export function pictureInlineCopy({ operation, formatCount, formatLabel, scoped }: PictureInlineCopyInput): string {
  const tail = "This does not write output files.";
  if (operation === "compress") {
    return scoped
      ? `See one file with the current compression quality. Quality here sets compression for this type; Apply to chooses which files keep it. ${tail}`
      : `See one file with the current compression quality. Quality here sets compression for this type. ${tail}`;
  }
  if (operation === "convert" && formatLabel && formatCount >= 1) {
    const lead = formatCount > 1 ? `See one file as ${formatLabel} (one of ${formatCount.toLocaleString("en-US")} selected formats).` : `See one file as ${formatLabel}.`;
    const quality = scoped ? `Quality here sets Encoding for ${formatLabel}; Apply to chooses which files keep it.` : `Quality here sets Encoding for ${formatLabel}.`;
    return `${lead} ${quality} ${tail}`;
  }
  return `See one file with the current output and processing settings. ${tail}`;
}

/** What the section says when no file can be shown. */
export function pictureInlineEmptyText(hasSources: boolean): string {
  return hasSources
    ? "No included images are ready to preview yet. Finish scanning on Files, or include at least one image."
    : "Add images on Files to preview a sample here.";
}

/**
 * The file the sample shows: the chosen one while it is still offered, else
 * the first; when compressing, a file of the previewed type (the chosen one
 * when it is of that type, else the first of that type).
 */
export function inlinePreviewFile(files: readonly string[], chosen: string | null, options: { type?: string | null; typeOf?: (path: string) => string | undefined } = {}): string | null {
  const { type, typeOf } = options;
  const fits = (path: string) => !type || !typeOf || typeOf(path) === type;
  if (chosen !== null && files.includes(chosen) && fits(chosen)) return chosen;
  return files.find(fits) ?? files[0] ?? null;
}

/** The format the sample shows: the chosen one while it is still offered, else the first. */
export function inlinePreviewFormat(formats: readonly string[], chosen: string | null): string | null {
  return chosen !== null && formats.includes(chosen) ? chosen : (formats[0] ?? null);
}

export interface DebouncedSample<T> {
  /** The settings changed: ask for a sample of `value` once they rest, unless `key` is what was last asked for. */
  change: (key: string, value: T) => void;
  /** A slider is held (true) or let go (false); nothing is asked for while one is held. */
  setDragging: (dragging: boolean) => void;
  /** Forgets the waiting change and what was last asked for. */
  cancel: () => void;
}

/**
 * Waits until the settings have rested `delayMs` with no slider held, then
 * hands the newest value to `request`. A key already asked for is not asked
 * for again.
 */
export function createDebouncedSample<T>(options: { delayMs?: number; request: (value: T) => void }): DebouncedSample<T> {
  const delayMs = options.delayMs ?? PICTURE_INLINE_DEBOUNCE_MS;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let waiting: { key: string; value: T } | null = null;
  let asked: string | null = null;
  let dragging = false;

  const stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const arm = () => {
    stop();
    if (!waiting || dragging) return;
    timer = setTimeout(() => {
      timer = null;
      if (!waiting || dragging) return;
      const { key, value } = waiting;
      waiting = null;
      asked = key;
      options.request(value);
    }, delayMs);
  };

  return {
    change(key, value) {
      if (key === asked && waiting === null) return;
      waiting = key === asked ? null : { key, value };
      arm();
    },
    setDragging(next) {
      dragging = next;
      arm();
    },
    cancel() {
      stop();
      waiting = null;
      asked = null;
    },
  };
}
