import {
  applySetupOverride,
  encodingScopeCounts,
  hasOverride,
  overrideKey,
  recordExcludedOverrides,
  removeFormatOverrides,
  resolveOverride,
  setupScopeCounts,
  type EncodingOverrideMap,
  type EncodingOverrideScope,
  type EncodingScopeCounts,
  type PreviewApplyScope,
  type ReviewRow,
  type SetupScopeFiles,
} from "../../convert-wizard";
import type { PicturePlanRow } from "../api/contract.gen";
import type { PictureOperation, PictureSidecarApi } from "../api/pictureSidecarApi";
import { pictureEncodingForFormat, type PictureEncoding } from "../model/formats";
import { pictureFormatOfPath } from "../model/requests";
import type { PictureWizardState } from "./state";

// The qualities a person gives single files before the batch is planned:
// chosen in the Output step's sample, kept in the page by file and format,
// and given to the planned rows of those files when a plan arrives. A plan
// the module keeps gets them too, since a large run (and every reload of
// the Review after a conflict answer) reads the module's copy.

export const HANDOVER_FAILED = "Could not keep the qualities chosen for single files in the plan. Go back to Output and choose Review to try again.";

interface OverridesHost {
  readonly state: PictureWizardState;
  readonly operation: PictureOperation;
  set(patch: Partial<PictureWizardState>): void;
  /** The included inputs of the batch. */
  inputs(): string[];
}

export class PictureEncodingOverrides {
  private map: EncodingOverrideMap<PictureEncoding> = {};
  private readonly listeners = new Set<() => void>();
  /** Moves on with every change, for views that show what a file will get. */
  version = 0;

  constructor(
    private readonly host: OverridesHost,
    private readonly api: PictureSidecarApi,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private replace(map: EncodingOverrideMap<PictureEncoding>): void {
    if (map === this.map) return;
    this.map = map;
    this.version += 1;
    for (const listener of this.listeners) listener();
  }

  /** Whether any file has a quality of its own. */
  isEmpty(): boolean {
    return Object.keys(this.map).length === 0;
  }

  /**
   * The files the Output step's choices reach for a format: every included
   * input (each becomes an output of every chosen format), or, when
   * compressing, only the files of that type, since each keeps its own.
   */
  scopeFiles(format: string): SetupScopeFiles {
    const ofType = (path: string) => (this.host.operation === "compress" ? pictureFormatOfPath(path) === format : pictureFormatOfPath(path) !== undefined);
    return { matchingFiles: this.host.inputs().filter(ofType), excludedFiles: this.host.state.excluded.filter(ofType) };
  }

  /** The counts of the Output step's "Apply to" for one file and format. */
  setupCounts(file: string, format: string): EncodingScopeCounts {
    return setupScopeCounts(file, this.scopeFiles(format));
  }

  /** The quality a file will be written with as `format`: its own, else the format's. */
  resolveOutputPreviewEncoding(file: string, format: string): PictureEncoding {
    return resolveOverride(this.map, file, format, pictureEncodingForFormat(format, this.host.state.encodingByFormat));
  }

  hasOverride(file: string, format: string): boolean {
    return hasOverride(this.map, file, format);
  }

  /**
   * A quality chosen in the Output step's sample (none: back to the setup
   * default) for the files the scope reaches. "Selected" and "All" set the
   * format's own quality; cleared over every file, that is the format's default.
   */
  applyOutputPreviewEncoding(request: { inputFile: string; outputFormat: string; scope: PreviewApplyScope; encoding: PictureEncoding | undefined }): void {
    const { inputFile, outputFormat, scope, encoding } = request;
    const result = applySetupOverride(this.map, { ...this.scopeFiles(outputFormat), file: inputFile, format: outputFormat, scope, encoding });
    if (result.formatEncoding !== undefined) {
      const byFormat = { ...this.host.state.encodingByFormat };
      if (result.formatEncoding) byFormat[outputFormat] = result.formatEncoding;
      else delete byFormat[outputFormat];
      this.host.set({ encodingByFormat: byFormat });
    }
    this.replace(result.map);
  }

  /** The format's own quality was set for every file: its per-file ones are gone. */
  dropFormat(format: string): void {
    this.replace(removeFormatOverrides(this.map, format));
  }

  clear(): void {
    this.replace({});
  }

  /** The counts of a Review row's "Apply to": planned outputs of its format, and the files left out. */
  reviewCounts(rowId: string): EncodingScopeCounts {
    const { reviewRows } = this.host.state;
    const target = reviewRows.find((row) => row.id === rowId);
    const excluded = target ? this.scopeFiles(target.outputFormat).excludedFiles : [];
    const ofFormat = target ? reviewRows.filter((row) => row.outputFormat === target.outputFormat).length : 1;
    return encodingScopeCounts(reviewRows, target, excluded, ofFormat);
  }

  /** A Review row's choice that reaches files left out of the plan is kept for when they come back. */
  recordForExcluded(target: Pick<ReviewRow, "inputFile" | "outputFormat">, scope: EncodingOverrideScope, encoding: PictureEncoding | undefined): void {
    this.replace(recordExcludedOverrides(this.map, target, scope, this.scopeFiles(target.outputFormat).excludedFiles, encoding));
  }

  /** The planned rows with the qualities of their files; a row without one keeps what it has. */
  withQualities(rows: readonly Partial<PicturePlanRow>[]): Partial<PicturePlanRow>[] {
    if (this.isEmpty()) return [...rows];
    return rows.map((row) => {
      const own = row.input?.path && row.outputFormat ? this.map[overrideKey(row.input.path, row.outputFormat)] : undefined;
      return own ? { ...row, quality: { ...own } } : row;
    });
  }

  /**
   * Gives the module's copy of a plan the quality of every row that has one
   * of its own, so a run from that copy writes what the Review shows.
   * Throws the first failure: a plan that lost a quality must not be run.
   */
  async handOver(planId: string, rows: readonly Partial<PicturePlanRow>[]): Promise<void> {
    for (const row of rows) {
      if (!row.quality || row.id === undefined) continue;
      if (!row.input?.path || !row.outputFormat || !this.map[overrideKey(row.input.path, row.outputFormat)]) continue;
      await this.api.applyPreparedEncodingOverrides({ planId, rowId: row.id, scope: "row", encoding: row.quality });
    }
  }
}
