import type { Dispatch, ReactNode, SetStateAction } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Switch } from "../../../components/ui/controls";
import { completeItemEncoding, encodingSummary, type EncodingByFormat, type FormatEncodingSettings } from "../../../lib/audioEncoding";
import { audioOutputFormatLabel, isAudioOutputFormat } from "../../../lib/audioFormats";
import type { SourceEntry } from "../../../lib/paths";
import { formatCount } from "../../../lib/text";
import { DroppedDuplicatesPanel, ReviewStep, type ConvertMode, type ReviewRow, type WizardChrome, type WizardNav, type WizardStep } from "../../convert-wizard";
import type { TranslateFn } from "../../i18n";
import type { AudioConvertController } from "../controller/AudioConvertController";
import type { Finding } from "../model/findings";
import { FindingsNotice } from "./FindingsNotice";
import { ReviewRowPlayer, type useRowPlaybackSupport } from "./RowPlayback";

export function formatLabel(format: string): string {
  return isAudioOutputFormat(format) ? audioOutputFormatLabel(format) : format.toUpperCase();
}

/** What the convert screen knows that its Review step shows or acts on. */
export interface AudioReviewStepInput {
  t: TranslateFn;
  c: AudioConvertController;
  mode: ConvertMode;
  dryRun: boolean;
  setDryRun: (dryRun: boolean) => void;
  setStep: (step: WizardStep) => void;
  entries: SourceEntry[];
  searchFormats: string[];
  otherExtensions: string[];
  outputFormats: string[];
  byFormat: EncodingByFormat;
  outputQuality: number;
  reviewRows: ReviewRow[];
  isPreparing: boolean;
  isStarting: boolean;
  planned: boolean;
  runTotal: number;
  pendingConflicts: number;
  diskWarning: { message?: string } | null;
  diskAcknowledged: boolean;
  shownFindings: Finding[];
  rowFailures: number;
  blocker: boolean;
  playbackSupport: ReturnType<typeof useRowPlaybackSupport>;
  inlinePlayingRowId: string | null;
  setInlinePlayingRowId: Dispatch<SetStateAction<string | null>>;
  /** Opens the sample preview of a row; absent without the audio module. */
  previewSample: ((row: ReviewRow) => void) | undefined;
  chooseOutput: () => Promise<void>;
}

/**
 * The Review step of the audio convert and compress screen: its heading, the
 * start button and the reasons it waits (conflicts, disk space, findings),
 * and the planned rows with their encodings, players and notices.
 */
export function audioReviewStep(input: AudioReviewStepInput): { heading: WizardChrome["heading"]; nav: WizardNav; content: ReactNode } {
  const { t, c, mode, dryRun, setDryRun, setStep: controllerSetStep, entries, searchFormats, otherExtensions, outputFormats, byFormat, outputQuality, reviewRows } = input;
  const { isPreparing, isStarting, planned, runTotal, pendingConflicts, diskWarning, diskAcknowledged, shownFindings, rowFailures, blocker } = input;
  const { playbackSupport, inlinePlayingRowId, setInlinePlayingRowId, previewSample, chooseOutput } = input;
  const local = c.local;
  const heading: WizardChrome["heading"] = {
    title: t("convert.reviewOutputs"),
    subtitle: pendingConflicts > 0 ? t("convert.reviewConflicts") : mode === "simple" ? (diskWarning ? t("convert.reviewDisk") : t("convert.reviewStart")) : t("convert.reviewAdvanced"),
  };
  const loading = local.isLoadingReviewRows || isPreparing;
  const nothing = planned ? runTotal === 0 : true;
  const failuresOpen = rowFailures > 0 && !local.rowFailuresAcknowledged;
  const hint = isStarting
    ? undefined
    : loading
      ? t("convert.hint.waitList")
      : local.isApplyingBulk
        ? t("convert.hint.waitConflicts")
        : nothing
          ? t("convert.hint.noFiles")
          : pendingConflicts > 0
            ? t("convert.hint.pendingConflicts")
            : diskWarning && !diskAcknowledged
              ? t("convert.hint.disk")
              : failuresOpen
                ? t("convert.hint.rowFailures")
                : blocker
                  ? t("convert.hint.blockers")
                  : undefined;
  const startLabel = dryRun ? (mode === "simple" ? t("convert.startTestRun") : t("convert.startDryRun")) : t("convert.startConverting");
  const nav: WizardNav = {
    hint,
    back: { label: t("common.back"), disabled: isPreparing, onClick: () => controllerSetStep("setup-output") },
    startSlot: (
      <label className="flex items-center gap-2 text-sm" title={t("convert.dryRunTooltip")}>
        <Switch aria-label={mode === "simple" ? t("convert.testRun") : t("convert.dryRun")} checked={dryRun} onCheckedChange={setDryRun} />
        {mode === "simple" ? t("convert.testRun") : t("convert.dryRun")}
      </label>
    ),
    next: {
      label: startLabel,
      disabled: isStarting || loading || local.isApplyingBulk || nothing || pendingConflicts > 0 || (Boolean(diskWarning) && !diskAcknowledged) || failuresOpen || blocker,
      busy: isStarting,
      busyLabel: t("convert.starting"),
      blockingMessage: pendingConflicts > 0 ? t("convert.resolveConflicts") : dryRun ? (mode === "simple" ? t("convert.startingTestRun") : t("convert.startingDryRun")) : t("convert.startingConversion"),
      blockingDetail: pendingConflicts > 0 ? t("convert.resolveConflictsDetail") : dryRun ? t("convert.buildingPlan") : t("convert.launchingJob"),
      onClick: () => void (dryRun ? c.runDryPlan() : c.startConversion()),
    },
  };
  const content = (
    <ReviewStep
      reviewRows={reviewRows}
      pendingRowsCount={pendingConflicts}
      outputFormatsCount={outputFormats.length}
      plannedOutputCount={c.get("runTotalCount") as number}
      reviewWorkerCount={c.workerCount(runTotal)}
      sourceEntryCount={entries.length}
      searchFormatsCount={searchFormats.length + otherExtensions.length}
      isPreparingBatch={isPreparing}
      isLoadingReviewRows={local.isLoadingReviewRows}
      reviewRowsLoadProgress={local.reviewLoad}
      listDescription="Review the files and output names before starting."
      tableOptions={{
        // The same resolution as the run's items, so the Review shows what each file will get.
        encodingSummary: (row) =>
          encodingSummary(row.outputFormat, completeItemEncoding(row.outputFormat, row.outputEncoding as Partial<FormatEncodingSettings> | undefined, byFormat, outputQuality)),
        formatLabel,
        decisionLabel: (decision) => ({ overwrite: "Overwrite", rename: "Rename", skip: "Skip", pending: "Pending" })[decision] ?? "Convert",
        onResolve: (rowId, decision) => c.resolveConflictRow(rowId, decision),
        conflictHeader: "Conflict",
        renderPreview: (row) => (
          <ReviewRowPlayer
            path={row.inputFile}
            expanded={inlinePlayingRowId === row.id}
            onExpand={() => setInlinePlayingRowId(row.id)}
            onCollapse={() => setInlinePlayingRowId((current) => (current === row.id ? null : current))}
            support={playbackSupport}
          />
        ),
        // With the audio module at hand each row offers the sample preview instead.
        onPreview: previewSample,
        previewBusy: isStarting,
      }}
      topSlot={
        planned ? (
          <div className="grid gap-2">
            <FindingsNotice
              displayed={shownFindings}
              anyBlocker={blocker}
              pendingConflicts={pendingConflicts}
              rowFailures={rowFailures}
              isApplyingBulk={local.isApplyingBulk}
              onBulk={(decision) => void c.applyBulkConflictDecision(decision)}
              onChangeOutputFolder={() => void chooseOutput()}
              onDropRowFailures={() => c.dropRowFailureFiles()}
              onConvertAnyway={() => c.acknowledgeRowFailures()}
              convertAnywayPressed={local.rowFailuresAcknowledged}
            />
            {diskWarning && (
              <Alert variant="warning">
                <AlertDescription className="grid gap-2">
                  <span>{diskWarning.message}</span>
                  <label className="flex items-center gap-2">
                    <input
                      type="checkbox"
                      checked={diskAcknowledged}
                      onChange={(e) => c.setFlow({ diskSpaceAcknowledged: e.target.checked })}
                    />
                    I understand and want to continue anyway
                  </label>
                </AlertDescription>
              </Alert>
            )}
            {local.droppedInputs.length > 0 && (
              <DroppedDuplicatesPanel
                rows={local.droppedInputs.flatMap((group) => group.dropped.map((dropped) => ({ kept: group.kept, dropped })))}
                description={`${formatCount(local.droppedInputs.length)} same-folder filename ${local.droppedInputs.length === 1 ? "group" : "groups"} matched by name only. The highest-priority extension was kept; the output count uses only the remaining inputs. This does not compare the audio content. On Advanced source setup, use Review next to the same-name notice to convert every sibling instead.`}
              />
            )}
          </div>
        ) : undefined
      }
    />
  );
  return { heading, nav, content };
}
