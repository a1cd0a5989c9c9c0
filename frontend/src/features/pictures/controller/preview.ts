import { parentDir } from "../../../lib/paths";
import { isDesktopApp } from "../../../platform/bridge";
import type { EncodingOverrideScope, ReviewRow } from "../../convert-wizard";
import { inlinePreviewRowId, type PictureSample, type PreviewApplyScope, type PreviewScopeCounts } from "../../preview";
import { DESKTOP_APP_REQUIRED_MESSAGE, userErrorMessage } from "../../sidecar";
import type { PicturePlanRow, PicturePreviewReply, ReadThumbnailReply } from "../api/contract.gen";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { pictureEncodingForFormat, type PictureEncoding } from "../model/formats";
import type { PictureEncodingOverrides } from "./encodingOverrides";
import type { PictureWizardState } from "./state";

// The sample of a Review row: the row's picture encoded in memory with its
// settings, beside the original. A quality that made a good sample becomes
// the row's encoding, or that of every output its scope reaches. The module
// writes no file for a sample: the row's output path is never sent.

export const PREVIEW_SOURCE_MISSING = "That source file is not in the current plan. Regenerate the list and try again.";
/** The long edge the module encodes a sample at. */
export const PREVIEW_MAX_PX = 1600;

export interface PictureSampleSession extends PictureSample {
  rowId: string;
  outputFormat: string;
  encoding: PictureEncoding;
  scope: PreviewApplyScope;
  planId: string | null;
}

interface PreviewHost {
  readonly state: PictureWizardState;
  set(patch: Partial<PictureWizardState>): void;
}

function inputPath(row: Partial<PicturePlanRow>): string {
  return row.input?.path ?? "";
}

/** The rows a scope reaches, as the module counts them: outputs of the row's format, "selected" being all of them. */
export function rowsInScope(rows: readonly Partial<PicturePlanRow>[], rowId: string, scope: PreviewApplyScope): Set<string> {
  const target = rows.find((row) => row.id === rowId);
  const reached = new Set<string>();
  if (!target || scope === "unselected") return reached;
  const folder = parentDir(inputPath(target));
  for (const row of rows) {
    if (row.outputFormat !== target.outputFormat || row.id === undefined) continue;
    const inScope = scope === "this-file" ? row.id === rowId : scope === "folder" ? parentDir(inputPath(row)) === folder : true;
    if (inScope) reached.add(row.id);
  }
  return reached;
}

/** The "Apply to" counts of a Review row: every planned output is on the Review, so none is "Not selected". */
export function pictureScopeCounts(rows: readonly Partial<PicturePlanRow>[], rowId: string): PreviewScopeCounts {
  const all = rowsInScope(rows, rowId, "all").size;
  return { thisFile: 1, folder: rowsInScope(rows, rowId, "folder").size, selected: all, unselected: 0, all };
}

/** The module's scope names: the Review's "this output" is the module's "row". */
function moduleScope(scope: PreviewApplyScope): string {
  return scope === "this-file" ? "row" : scope;
}

export class PicturePreviewRunner {
  private request = 0;
  private current: PictureSampleSession | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly api: PictureSidecarApi,
    private readonly host: PreviewHost,
    private readonly inDesktopApp: () => boolean = isDesktopApp,
    private readonly overrides?: PictureEncodingOverrides,
  ) {}

  get session(): PictureSampleSession | null {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(session: PictureSampleSession | null): void {
    this.current = session;
    for (const listener of this.listeners) listener();
  }

  private patch(patch: Partial<PictureSampleSession>): void {
    if (this.current) this.update({ ...this.current, ...patch });
  }

  /** Opens the sample of a Review row, encoded with the row's current encoding. */
  async open(row: ReviewRow): Promise<boolean> {
    if (!this.inDesktopApp()) {
      this.host.set({ runtimeError: DESKTOP_APP_REQUIRED_MESSAGE });
      return false;
    }
    const { state } = this.host;
    const planned = state.planRows.find((candidate) => candidate.id === row.id);
    if (!planned?.input?.path) {
      this.host.set({ runtimeError: PREVIEW_SOURCE_MISSING });
      return false;
    }
    const format = planned.outputFormat ?? row.outputFormat;
    const encoding = planned.quality ?? pictureEncodingForFormat(format, state.encodingByFormat);
    const { width, height } = planned.input;
    this.update({
      rowId: row.id,
      planId: state.planId,
      sourcePath: planned.input.path,
      sourceSize: width > 0 && height > 0 ? { width, height } : null,
      outputFormat: format,
      encoding,
      scope: "this-file",
      busy: false,
      result: null,
      error: null,
    });
    return this.encode(encoding);
  }

  /**
   * The Output step's sample of one source as `outputFormat`, encoded with the
   * quality that file will get (its own, else the format's). No plan row is
   * involved: the session's row id only names the input and format. Asking
   * again for the same file and format keeps the shown sample until the new
   * one arrives.
   */
  async openInline(sourcePath: string, outputFormat: string): Promise<boolean> {
    const encoding = this.overrides?.resolveOutputPreviewEncoding(sourcePath, outputFormat) ?? pictureEncodingForFormat(outputFormat, this.host.state.encodingByFormat);
    const rowId = inlinePreviewRowId(sourcePath, outputFormat);
    if (!this.inDesktopApp()) {
      this.request += 1;
      this.update({ rowId, planId: null, sourcePath, sourceSize: null, outputFormat, encoding, scope: "this-file", busy: false, result: null, error: DESKTOP_APP_REQUIRED_MESSAGE });
      return false;
    }
    if (this.current?.rowId !== rowId) {
      this.update({ rowId, planId: null, sourcePath, sourceSize: null, outputFormat, encoding, scope: "this-file", busy: false, result: null, error: null });
    }
    return this.encode(encoding);
  }

  /** Encodes a sample at `encoding`; true when the module made one. */
  async encode(encoding: PictureEncoding): Promise<boolean> {
    const session = this.current;
    if (!session) return false;
    const request = ++this.request;
    this.patch({ busy: true, error: null, encoding });
    const { state } = this.host;
    const payload: Record<string, unknown> = {
      input: session.sourcePath,
      outputFormat: session.outputFormat,
      previewMaxPx: PREVIEW_MAX_PX,
      quality: encoding,
      metadata: { mode: state.metadata },
      autoRotate: state.autoRotate !== false,
    };
    if (state.resize.mode !== "none") payload.resize = state.resize;
    try {
      const result = await this.api.previewConversion<PicturePreviewReply>(payload);
      if (request !== this.request) return false;
      this.patch({ busy: false, result });
      return true;
    } catch (error) {
      if (request !== this.request) return false;
      this.patch({ busy: false, error: userErrorMessage(error, "picture-preview") });
      return false;
    }
  }

  setScope(scope: PreviewApplyScope): void {
    this.patch({ scope });
  }

  /**
   * The encoding of a good sample becomes that of the outputs the scope
   * reaches. Rows that travel with the run carry their encoding; a run from
   * the module's copy of the plan reads it there, so while the module keeps
   * the plan it is told first, and a refusal changes nothing here either.
   */
  async commit(encoding: PictureEncoding): Promise<void> {
    const session = this.current;
    if (!session) return;
    if (session.planId) {
      try {
        await this.api.applyPreparedEncodingOverrides({ planId: session.planId, rowId: session.rowId, scope: moduleScope(session.scope), encoding });
      } catch (error) {
        if (this.current?.rowId === session.rowId) this.patch({ error: userErrorMessage(error, "picture-preview") });
        return;
      }
      if (this.host.state.planId !== session.planId) return;
    }
    const { state } = this.host;
    const reached = rowsInScope(state.planRows, session.rowId, session.scope);
    const target = state.reviewRows.find((row) => row.id === session.rowId);
    if (target) this.overrides?.recordForExcluded(target, moduleScope(session.scope) as EncodingOverrideScope, encoding);
    if (reached.size === 0) return;
    this.host.set({
      planRows: state.planRows.map((row) => (row.id !== undefined && reached.has(row.id) ? { ...row, quality: encoding } : row)),
      reviewRows: state.reviewRows.map((row) => (reached.has(row.id) ? { ...row, outputEncoding: encoding } : row)),
    });
  }

  counts(): PreviewScopeCounts {
    if (!this.current) return { thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 };
    return this.overrides?.reviewCounts(this.current.rowId) ?? pictureScopeCounts(this.host.state.planRows, this.current.rowId);
  }

  readThumbnail = (request: { path: string; maxSize: number }): Promise<ReadThumbnailReply> => this.api.readThumbnail<ReadThumbnailReply>(request);

  dismiss(): void {
    this.request += 1;
    this.update(null);
  }
}
