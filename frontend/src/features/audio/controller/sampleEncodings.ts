import { completeItemEncoding } from "../../../lib/audioEncoding";
import { isRecord, type ReviewRow, type WizardOperationHost } from "../../convert-wizard";
import { DESKTOP_APP_REQUIRED_MESSAGE, userErrorMessage } from "../../sidecar";
import {
  encodingScopeCounts,
  localAffectedCount,
  localScopeAnswer,
  moduleScope,
  patchRowsByScope,
  recordExcludedOverrides,
  removeFormatOverrides,
  type EncodingOverride,
  type EncodingOverrideMap,
  type EncodingOverrideScope,
  type EncodingScopeAnswer,
  type EncodingScopeCounts,
  type PreviewApplyScope,
} from "../model/encodingOverrides";
import { previewConversionRequest, type PreviewItem, type PreviewResult } from "../model/preview";
import type { RunContextInput } from "../model/requests";
import { IDLE_PREVIEW, type AudioConvertClient, type AudioLocalState } from "./types";
import type { AudioFlowKey } from "./flowKeys";

// The Review's sample of one file and the per-file encodings a person picks
// while listening: applied to one row, to rows of one format or to all, on
// the loaded rows and on the plan the module keeps, and remembered for files
// left out of the plan for now.

export class AudioSampleEncodings {
  private previewRequest = 0;
  private overrides: EncodingOverrideMap = {};

  constructor(
    private readonly host: WizardOperationHost<AudioFlowKey, AudioLocalState, AudioConvertClient>,
    private readonly runContext: () => RunContextInput,
  ) {}

  private get flow() {
    return this.host.flow;
  }

  /** Converts a few seconds of one file; only the newest request's answer is kept. */
  async preview(item: PreviewItem): Promise<PreviewResult | undefined> {
    const { host } = this;
    const request = ++this.previewRequest;
    const client = host.client();
    if (!client) {
      host.setLocal({ preview: { isPreviewing: false, result: null, error: DESKTOP_APP_REQUIRED_MESSAGE } });
      return undefined;
    }
    host.setLocal({ preview: { ...host.local.preview, isPreviewing: true, error: null } });
    const payload = previewConversionRequest(item, this.runContext());
    const release = await host.acquireLock("preview");
    try {
      if (request !== this.previewRequest) return undefined;
      try {
        const result = (await client.previewConversion<PreviewResult>(payload)) ?? {};
        if (request !== this.previewRequest) return undefined;
        host.setLocal({ preview: { isPreviewing: false, result, error: null } });
        return result;
      } catch (error) {
        const message = userErrorMessage(error, "audio-preview");
        if (request === this.previewRequest) host.setLocal({ preview: { isPreviewing: false, result: null, error: message } });
        return undefined;
      }
    } finally {
      release();
    }
  }

  /** Forgets the shown sample; a sample still being made is ignored when it arrives. */
  dismiss(): void {
    this.previewRequest += 1;
    this.host.setLocal({ preview: IDLE_PREVIEW });
  }

  /** A sample still being made is ignored when it arrives; the shown one stays until the screen state is reset. */
  forgetPending(): void {
    this.previewRequest += 1;
  }

  /** The encodings remembered for source files that are not part of the plan. */
  remembered(): EncodingOverrideMap {
    return this.overrides;
  }

  private excludedPaths(): string[] {
    return this.flow.list<string>("excludedSourceFilePaths");
  }

  /** What "Apply to" can reach from a Review row, asked of the module while it holds the plan. */
  async queryScope(rowId: string): Promise<{ answer: EncodingScopeAnswer; counts: EncodingScopeCounts } | undefined> {
    const { host } = this;
    const target = this.flow.list<ReviewRow>("reviewRows").find((row) => row.id === rowId);
    let answer: EncodingScopeAnswer | undefined;
    const client = host.client();
    if (host.local.preparedPlanMode && client) {
      // Asking is an apply of the row's own encoding to the row itself: an
      // ask without one would clear an override the row already has.
      const payload: Record<string, unknown> = { planId: host.local.planId ?? "", rowId, scope: "row" };
      if (target?.outputEncoding) payload.encoding = target.outputEncoding;
      try {
        answer = scopeAnswer(await client.applyPreparedEncodingOverrides(payload), host.local.planId);
      } catch (error) {
        userErrorMessage(error, "audio-encoding-scope");
      }
    }
    const rows = this.flow.list<ReviewRow>("reviewRows");
    if (!answer) {
      if (!target) return undefined;
      answer = localScopeAnswer(rows, target, host.local.planId);
    }
    return { answer, counts: encodingScopeCounts(rows, target, this.excludedPaths(), answer.matchingFormatCount) };
  }

  /** Applies (or, without an encoding, removes) a per-file encoding over the chosen scope. */
  async apply(request: { rowId: string; scope: PreviewApplyScope | EncodingOverrideScope; encoding?: EncodingOverride | null }): Promise<EncodingScopeAnswer | undefined> {
    const { host } = this;
    const scope = moduleScope(request.scope);
    const encoding = request.encoding ?? undefined;
    const generation = host.generation;
    const before = this.flow.list<ReviewRow>("reviewRows");
    const target = before.find((row) => row.id === request.rowId);
    let answer: EncodingScopeAnswer | undefined;
    if (host.local.preparedPlanMode) {
      const client = host.client();
      if (!client) return undefined;
      const payload: Record<string, unknown> = { planId: host.local.planId ?? "", rowId: request.rowId, scope };
      if (encoding) payload.encoding = encoding;
      try {
        answer = scopeAnswer(await client.applyPreparedEncodingOverrides(payload), host.local.planId);
      } catch (error) {
        userErrorMessage(error, "audio-encoding-apply");
        return undefined;
      }
      if (!answer || !host.isCurrent(generation)) return undefined;
    } else {
      if (!target) return undefined;
      answer = {
        planId: host.local.planId ?? "",
        outputFormat: target.outputFormat,
        matchingFormatCount: before.filter((row) => row.outputFormat === target.outputFormat).length,
        affectedCount: localAffectedCount(before, target, scope),
        encoding: encoding ?? null,
      };
    }
    const rows = this.flow.list<ReviewRow>("reviewRows");
    const reached = rows.find((row) => row.id === request.rowId) ?? target;
    const format = reached?.outputFormat ?? answer.outputFormat;
    const patch: Partial<Record<AudioFlowKey, unknown>> = {};
    if (reached) patch.reviewRows = patchRowsByScope(rows, reached, scope, encoding);
    if (scope === "all" && format) {
      const byFormat = { ...this.flow.record("outputEncodingByFormat") };
      if (encoding) byFormat[format] = completeItemEncoding(format, encoding, undefined, this.flow.number("outputQuality"));
      else delete byFormat[format];
      patch.outputEncodingByFormat = byFormat;
    }
    this.flow.set(patch);
    if (reached) this.overrides = recordExcludedOverrides(this.overrides, reached, scope, this.excludedPaths(), encoding);
    return answer;
  }

  /**
   * Drops the per-file encodings (of one format, or all): the remembered ones
   * and those on the loaded rows. The module's copy of the plan still holds
   * them, so the rows travel inline from now on.
   */
  clear(format?: string): void {
    this.overrides = format === undefined ? {} : removeFormatOverrides(this.overrides, format);
    const rows = this.flow.list<ReviewRow>("reviewRows");
    const cleared = rows.map((row) => {
      if (row.outputEncoding === undefined || (format !== undefined && row.outputFormat !== format)) return row;
      const { outputEncoding: _dropped, ...rest } = row;
      return rest;
    });
    if (cleared.some((row, index) => row !== rows[index])) this.flow.set({ reviewRows: cleared });
    this.host.setLocal({ preparedPlanMode: false });
  }
}

/** The module's answer about an encoding scope, or undefined when it is not one. */
function scopeAnswer(reply: unknown, planId: string | undefined): EncodingScopeAnswer | undefined {
  if (!isRecord(reply) || typeof reply.outputFormat !== "string") return undefined;
  const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return {
    planId: typeof reply.planId === "string" ? reply.planId : (planId ?? ""),
    outputFormat: reply.outputFormat,
    matchingFormatCount: count(reply.matchingFormatCount),
    affectedCount: count(reply.affectedCount),
    encoding: isRecord(reply.encoding) ? reply.encoding : null,
  };
}
